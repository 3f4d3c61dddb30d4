// Part of main_world.js (shares its function scope: isMainFrame, fullScreenToHost).
//
// Element full screen: in the main frame, tells the fullScreen binding "true" or "false" each
// time document.fullscreenElement comes or goes.

if (isMainFrame && fullScreenToHost) {
  let reported = false;
  const report = () => {
    const now = document.fullscreenElement != null;
    if (now !== reported) {
      reported = now;
      fullScreenToHost(String(now));
    }
  };
  document.addEventListener('fullscreenchange', report, true);
}
