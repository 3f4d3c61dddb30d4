// Evaluated (Runtime.evaluate) in the isolated world "tavrin-host" of the main frame: offers
// text from the system clipboard to the focused element as a paste, through
// globalThis.__tavrinPaste (isolated_world/paste.js); true when the page let the paste go
// ahead, so the host inserts the text. Built by host::pasteExpression.
//
// Placeholders: __TEXT__  the text: a string literal

globalThis.__tavrinPaste(__TEXT__)
