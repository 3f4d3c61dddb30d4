// Part of main_world.js (shares its function scope: isMainFrame, fullScreenToHost and the
// built-ins it took).
//
// Element full screen: in the main frame, tells the fullScreen binding "true" or "false" each
// time document.fullscreenElement comes or goes.

if (isMainFrame && fullScreenToHost) {
  const fullScreenElementOf = getter(Document.prototype, 'fullscreenElement');
  let reported = false;
  const report = () => {
    const now = apply(fullScreenElementOf, document, []) != null;
    if (now !== reported) {
      reported = now;
      fullScreenToHost(toText(now));
    }
  };
  document.addEventListener('fullscreenchange', report, true);
}
