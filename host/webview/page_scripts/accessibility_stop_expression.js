// Evaluated (Runtime.evaluate) in the isolated world "tavrin-accessibility" of a watched document
// once the UI stops following the page's accessibility tree: the document is no longer watched
// (accessibility_watch_expression.js).

globalThis.__tavrinAccessibilityWatch && globalThis.__tavrinAccessibilityWatch.stop()
