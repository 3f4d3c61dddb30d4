// Part of main_world.js (shares its function scope: clipboardToHost and the built-ins it took).
//
// Copy and cut: what the page puts on the clipboard goes to the system's (the headless
// browser's clipboard is its own). Hands the text of the browser's own (trusted) copy and cut
// events, and of what Clipboard.prototype.writeText accepted, to the clipboard binding, cut to
// __MAX_TEXT__ UTF-16 units. Every frame.
//
// The page may fill the event's clipboardData itself and cancel the event; the data is not
// readable once the event is over, so DataTransfer's setData and clearData are watched while
// it runs.
//
// The host takes the text only from the main frame and only right after the user's own copy
// or cut; a write the browser refused never gets here, whatever the page made of Promise.

if (clipboardToHost && typeof DataTransfer !== 'undefined') {
  const pageData = new WeakMapOf();  // DataTransfer -> the text/plain the page set
  const isPlain = (type) => {
    const lower = apply(lowerCase, toText(type), []);
    return lower === 'text/plain' || lower === 'text';
  };
  const toHost = (text) => {
    clipboardToHost(text.length > __MAX_TEXT__ ? apply(sliceText, text, [0, __MAX_TEXT__]) : text);
  };
  const proto = DataTransfer.prototype;
  const setData = proto.setData;
  const clearData = proto.clearData;
  const replace = (key, fn) => {
    defineProperty(fn, 'name', { value: key });
    defineProperty(proto, key, { value: fn, writable: true, configurable: true });
  };
  replace('setData', function setData_(type, data) {
    const result = apply(setData, this, [type, data]);
    if (isPlain(type)) apply(weakSet, pageData, [this, toText(data)]);
    return result;
  });
  replace('clearData', function clearData_(type) {
    const result = arguments.length ? apply(clearData, this, [type]) : apply(clearData, this, []);
    if (!arguments.length || isPlain(type)) apply(weakDelete, pageData, [this]);
    return result;
  });
  const selectedText = () => {
    let el = document.activeElement;
    while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
    // Browsers never copy out of a password field.
    if (el instanceof HTMLInputElement && el.type === 'password') return '';
    if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {
      try {
        const start = el.selectionStart;
        const end = el.selectionEnd;
        if (start !== null && end !== null) return apply(sliceText, toText(el.value), [start, end]);
      } catch (e) {}
    }
    const selection = getSelection();
    return selection ? toText(selection) : '';
  };
  const onCopy = (e) => {
    // Only the browser's own copy and cut: a page's synthetic event copies nothing.
    if (!e.isTrusted) return;
    const data = e.clipboardData;
    // Taken now: cut removes the selection once the event is over.
    const selected = selectedText();
    later(() => {
      const text = e.defaultPrevented ? apply(weakGet, pageData, [data]) : selected;
      if (typeof text === 'string' && text !== '') toHost(text);
    }, 0);
  };
  addEventListener('copy', onCopy, true);
  addEventListener('cut', onCopy, true);
  // What the browser accepted of the asynchronous API goes on too (a page copying in its own
  // copy handler).
  if (typeof Clipboard !== 'undefined' && typeof Clipboard.prototype.writeText === 'function') {
    const writeText = Clipboard.prototype.writeText;
    const writeTextWrapper = function writeText_(text) {
      const written = apply(writeText, this, [text]);
      const copy = toText(text);
      apply(then, written, [() => { if (copy !== '') toHost(copy); }, () => {}]);
      return written;
    };
    defineProperty(writeTextWrapper, 'name', { value: 'writeText' });
    defineProperty(Clipboard.prototype, 'writeText',
      { value: writeTextWrapper, writable: true, configurable: true });
  }
}
