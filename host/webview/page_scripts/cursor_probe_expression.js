// Evaluated (Runtime.evaluate) in the isolated world "tavrin-host" of the main frame, for each
// pointer position: the CSS cursor keyword at a viewport position, from
// globalThis.__tavrinCursorAt (isolated_world/cursor_probe.js). Built by
// host::cursorProbeExpression.
//
// Placeholders: __X__, __Y__  the viewport position in CSS pixels: numbers

globalThis.__tavrinCursorAt(__X__, __Y__)
