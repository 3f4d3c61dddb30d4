// Part of isolated_world.js.
//
// Paste from the system clipboard: defines globalThis.__tavrinPaste(text) in the isolated
// world, which the host calls in the main frame (paste_expression.js). Offers the text to the
// focused element (inside open shadow roots too) as a cancelable "paste" event; returns true
// when the page let the paste go ahead, and the host then inserts the text.

globalThis.__tavrinPaste = (text) => {
  let target = document.activeElement || document.body || document.documentElement;
  while (target && target.shadowRoot && target.shadowRoot.activeElement) {
    target = target.shadowRoot.activeElement;
  }
  if (!target) return false;
  const data = new DataTransfer();
  data.setData('text/plain', text);
  return target.dispatchEvent(new ClipboardEvent('paste',
    { clipboardData: data, bubbles: true, cancelable: true, composed: true }));
};
