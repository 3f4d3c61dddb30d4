// The frames' isolated-world script: the world "tavrin-host" (host::kHostWorldName) in each
// frame of another site, which is a DevTools target of its own (host/webview/frame_sessions.h).
// Added on the frame's session with Page.addScriptToEvaluateOnNewDocument and that worldName,
// before the frame runs. Built by host::frameWorldScript (page_scripts.cpp).
//
// It takes the focus binding (Runtime.addBinding with that world's name) off the global object,
// then runs its part:
//   isolated_world/focus_report.js  its focus and the presses it handled -> the focus binding
//
// Placeholders, filled by the host:
//   __FOCUS_REPORT__  the focus binding's name: text

(() => {
  'use strict';
  const focusName = __FOCUS_REPORT__;
  const focusToHost = globalThis[focusName];
  try { delete globalThis[focusName]; } catch (e) {}

  // @include isolated_world/focus_report.js
})();
