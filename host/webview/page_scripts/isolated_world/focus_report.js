// Part of isolated_world.js and frame_world.js (shares their function scope: focusToHost).
//
// What the host needs to know of where keys go after a press, on a page with frames of other
// sites (host/webview/focus_settle.h), told through the focus binding:
//   "focus", "blur"  this frame's window took or lost the focus (and its state when it starts);
//   "press"          this frame has handled a press of a mouse button, in a task after the
//                    press's: its focus has moved by then.
// The listeners are on the window, in capture, added before any page script runs, so the page
// can neither stop them nor make them up (only the browser's own events count). Presses that
// come from touch are left out: the host does not wait for those.

if (typeof focusToHost === 'function') {
  const report = (what) => {
    try { focusToHost(what); } catch (e) {}
  };
  const onWindow = (type, what) => addEventListener(type, (event) => {
    if (event.isTrusted && event.target === window) report(what);
  }, true);
  onWindow('focus', 'focus');
  onWindow('blur', 'blur');
  addEventListener('mousedown', (event) => {
    if (!event.isTrusted) return;
    if (event.sourceCapabilities && event.sourceCapabilities.firesTouchEvents) return;
    setTimeout(() => report('press'), 0);
  }, true);
  report(document.hasFocus() ? 'focus' : 'blur');
}
