// Evaluated (Runtime.evaluate, with a user gesture) in the isolated world "tavrin-host" of the
// main frame: one editing command on the page's focus or selection, as from the browser's
// menu. Built by host::editCommandExpression.
//
// Placeholders: __COMMAND__  "cut", "copy" or "selectAll" (protocol::edit_command): a string
//               literal

document.execCommand(__COMMAND__)
