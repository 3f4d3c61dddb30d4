// Evaluated (Runtime.evaluate) in the isolated world "tavrin-accessibility" of a watched document
// after the watch (accessibility_watch_expression.js) reported a change of focus or of a
// field's value, a text or a state: the elements whose accessibility nodes the host takes again.
// The first is the focused element (null for the page's body); the elements that changed since
// the last evaluation follow (the host takes their children too: a text's node is its
// element's child).

(() => {
  const watch = globalThis.__tavrinAccessibilityWatch;
  const focused = document.activeElement;
  const first = focused && focused !== document.body ? focused : null;
  const fields = watch ? watch.takeFields() : [];
  return [first, ...fields.filter((field) => field !== first && field.isConnected)];
})()
