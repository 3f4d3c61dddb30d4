// Part of isolated_world.js.
//
// The cursor under a point: defines globalThis.__tavrinCursorAt(x, y) in the isolated world,
// which the host calls in the main frame (cursor_probe_expression.js). Returns the CSS cursor
// keyword at a viewport position, looking into open shadow roots and same-origin frames, with
// "auto" resolved the way the browser resolves it ("text" over text and text fields, "default"
// elsewhere).

const textInputTypes = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'number',
  'date', 'datetime-local', 'month', 'week', 'time']);
const isTextField = (el) =>
  (el instanceof HTMLTextAreaElement && !el.disabled) ||
  (el instanceof HTMLInputElement && textInputTypes.has(el.type) && !el.disabled);
const controlSelector = 'button, select, option, input, label, summary, [role="button"]';
const lastKeyword = (value) => {
  const parts = String(value || 'auto').split(',');
  return parts[parts.length - 1].trim() || 'auto';
};
const overText = (doc, x, y) => {
  let node = null;
  if (doc.caretPositionFromPoint) {
    const position = doc.caretPositionFromPoint(x, y);
    node = position && position.offsetNode;
  } else if (doc.caretRangeFromPoint) {
    const range = doc.caretRangeFromPoint(x, y);
    node = range && range.startContainer;
  }
  if (!node || node.nodeType !== Node.TEXT_NODE || !node.data.trim()) return false;
  const range = doc.createRange();
  range.selectNodeContents(node);
  for (const box of range.getClientRects()) {
    if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) return true;
  }
  return false;
};
globalThis.__tavrinCursorAt = (x, y) => {
  let doc = document;
  let el = doc.elementFromPoint(x, y);
  for (let depth = 0; el && depth < 8; depth++) {
    let inner = null;
    if (el.shadowRoot) {
      inner = el.shadowRoot.elementFromPoint(x, y);
    } else if (el instanceof HTMLIFrameElement || el instanceof HTMLFrameElement) {
      try {
        const innerDoc = el.contentDocument;
        if (innerDoc) {
          const box = el.getBoundingClientRect();
          x -= box.left + el.clientLeft;
          y -= box.top + el.clientTop;
          doc = innerDoc;
          inner = innerDoc.elementFromPoint(x, y);
        }
      } catch (e) {}
    }
    if (!inner || inner === el) break;
    el = inner;
  }
  if (!el) return 'default';
  const style = (doc.defaultView || window).getComputedStyle(el);
  const cursor = lastKeyword(style.cursor);
  if (cursor !== 'auto') return cursor;
  if (isTextField(el) || el.isContentEditable) return 'text';
  if (style.userSelect === 'none' || el.closest(controlSelector)) return 'default';
  return overText(doc, x, y) ? 'text' : 'default';
};
