// Part of isolated_world.js (shares its function scope: titleToHost).
//
// The title: the browser tells no one when it changes. In the main frame, sends document.title
// to the title binding once the document is parsed, when <head> changes and on load: only its
// start, as much as the host passes on (host::kMaxTitleBytes), so that a page's huge title stays
// in the page.

if (typeof titleToHost === 'function' && window === window.top) {
  let reported = null;
  const reportTitle = () => {
    const title = document.title.slice(0, __MAX_TITLE__);
    if (title && title !== reported) {
      reported = title;
      titleToHost(title);
    }
  };
  document.addEventListener('DOMContentLoaded', () => {
    reportTitle();
    if (document.head) {
      new MutationObserver(reportTitle).observe(document.head,
        { childList: true, subtree: true, characterData: true });
    }
  });
  addEventListener('load', reportTitle);
}
