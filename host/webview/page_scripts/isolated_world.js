// The isolated-world script: the world "tavrin-host" (host::kHostWorldName) in every frame of
// the page's DevTools target (frames of other sites, targets of their own, get
// frame_world.js), beside the page's scripts without being reachable from them. Added with
// Page.addScriptToEvaluateOnNewDocument and that worldName. Built by host::isolatedWorldScript
// (page_scripts.cpp).
//
// It takes the title and focus bindings (Runtime.addBinding with that world's name) off the
// global object, then runs its parts in this order:
//   isolated_world/title.js         document.title (main frame) -> the title binding
//   isolated_world/select_style.js  <select> lists drawn in the page
//   isolated_world/cursor_probe.js  defines globalThis.__tavrinCursorAt(x, y)
//   isolated_world/date_picker.js   a calendar for <input type="date">
//   isolated_world/paste.js         defines globalThis.__tavrinPaste(text)
//   isolated_world/focus_report.js  its focus and the presses it handled -> the focus binding
//
// Placeholders, filled by the host:
//   __TITLE__           the title binding's name: text
//   __FOCUS_REPORT__    the focus binding's name: text
//   __MAX_TITLE__       the most UTF-16 units of the title it sends (host::kMaxTitleBytes)
//   __IN_PAGE_POPUPS__  true, or false when the engine's own pop-ups are seen (a page shown
//                       through a display): then selects and date fields keep the engine's
// Each "// @include" line is replaced by that file at build time (embed_page_scripts.cmake);
// the leading comment of every file is left out. The parts share this function's scope, so
// what one declares at its top level must not clash with another's (the syntax check of the
// embedded script, PageScriptSyntax.embedded/isolated_world.js, would fail).

(() => {
  'use strict';
  const titleName = __TITLE__;
  // false when the engine's own pop-ups are seen (a page shown through a display).
  const inPagePopups = __IN_PAGE_POPUPS__;
  const titleToHost = globalThis[titleName];
  try { delete globalThis[titleName]; } catch (e) {}
  const focusName = __FOCUS_REPORT__;
  const focusToHost = globalThis[focusName];
  try { delete globalThis[focusName]; } catch (e) {}

  // @include isolated_world/title.js

  // @include isolated_world/select_style.js

  // @include isolated_world/cursor_probe.js

  // @include isolated_world/date_picker.js

  // @include isolated_world/paste.js

  // @include isolated_world/focus_report.js
})();
