// Part of main_world.js (shares its function scope: clipboardToHost).
//
// Copy and cut: what the page puts on the clipboard goes to the system's (the headless
// browser's clipboard is its own). Hands the text of the browser's own (trusted) copy and cut
// events, and of what Clipboard.prototype.writeText accepted, to the clipboard binding, cut to
// __MAX_TEXT__ UTF-16 units. Every frame.
//
// The page may fill the event's clipboardData itself and cancel the event; the data is not
// readable once the event is over, so DataTransfer's setData and clearData are watched while
// it runs.

if (clipboardToHost && typeof DataTransfer !== 'undefined') {
  const later = setTimeout;
  const pageData = new WeakMap();  // DataTransfer -> the text/plain the page set
  const isPlain = (type) => ['text/plain', 'text'].includes(String(type).toLowerCase());
  const proto = DataTransfer.prototype;
  const setData = proto.setData;
  const clearData = proto.clearData;
  const replace = (key, fn) => {
    Object.defineProperty(fn, 'name', { value: key });
    Object.defineProperty(proto, key, { value: fn, writable: true, configurable: true });
  };
  replace('setData', function setData_(type, data) {
    const result = setData.call(this, type, data);
    if (isPlain(type)) pageData.set(this, String(data));
    return result;
  });
  replace('clearData', function clearData_(type) {
    const result = arguments.length ? clearData.call(this, type) : clearData.call(this);
    if (!arguments.length || isPlain(type)) pageData.delete(this);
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
        if (start !== null && end !== null) return el.value.slice(start, end);
      } catch (e) {}
    }
    const selection = getSelection();
    return selection ? selection.toString() : '';
  };
  const onCopy = (e) => {
    // Only the browser's own copy and cut: a page's synthetic event copies nothing.
    if (!e.isTrusted) return;
    const data = e.clipboardData;
    // Taken now: cut removes the selection once the event is over.
    const selected = selectedText();
    later(() => {
      const text = e.defaultPrevented ? pageData.get(data) : selected;
      if (typeof text === 'string' && text !== '') {
        clipboardToHost(text.length > __MAX_TEXT__ ? text.slice(0, __MAX_TEXT__) : text);
      }
    }, 0);
  };
  addEventListener('copy', onCopy, true);
  addEventListener('cut', onCopy, true);
  // "Copy" buttons that use the asynchronous API: what the browser accepted goes on too.
  if (typeof Clipboard !== 'undefined' && typeof Clipboard.prototype.writeText === 'function') {
    const writeText = Clipboard.prototype.writeText;
    const writeTextWrapper = function writeText_(text) {
      const written = writeText.call(this, text);
      const copy = String(text);
      written.then(() => {
        if (copy !== '') clipboardToHost(copy.length > __MAX_TEXT__ ? copy.slice(0, __MAX_TEXT__) : copy);
      }, () => {});
      return written;
    };
    Object.defineProperty(writeTextWrapper, 'name', { value: 'writeText' });
    Object.defineProperty(Clipboard.prototype, 'writeText',
      { value: writeTextWrapper, writable: true, configurable: true });
  }
}
