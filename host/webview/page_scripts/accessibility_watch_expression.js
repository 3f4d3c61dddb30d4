// Evaluated (Runtime.evaluate, awaiting its promise) in the isolated world
// "tavrin-accessibility" of the main frame while the UI follows the page's accessibility tree
// (host/webview/page_accessibility.h). The first evaluation in a document starts watching it:
// changes to the document, focus, input and scrolling mark it changed. Each evaluation is a
// promise: true once the document has changed since the last one resolved (a few moments after
// the change, so that a burst of changes makes one refresh), false when it stayed as it was
// for a while (the host asks again). Nothing of this is reachable from the page.
//
// Placeholders: __SETTLE_MS__  how long after a change the promise resolves: a number
//               __IDLE_MS__    how long a promise waits for a change before resolving false

(() => {
  let watch = globalThis.__tavrinAccessibilityWatch;
  if (!watch) {
    let changed = true;  // the first evaluation refreshes at once
    let wake = null;
    const mark = () => {
      changed = true;
      if (wake) {
        const resolve = wake;
        wake = null;
        setTimeout(resolve, __SETTLE_MS__);
      }
    };
    const observer = new MutationObserver(mark);
    observer.observe(document, {subtree: true, childList: true, attributes: true,
                                characterData: true});
    const types = ['focusin', 'focusout', 'input', 'change', 'scroll', 'transitionend',
                   'animationend'];
    for (const type of types) document.addEventListener(type, mark, {capture: true, passive: true});
    window.addEventListener('resize', mark, {passive: true});
    watch = globalThis.__tavrinAccessibilityWatch = {
      next() {
        return new Promise((resolve) => {
          const done = () => {
            changed = false;
            resolve(true);
          };
          if (changed) {
            setTimeout(done, __SETTLE_MS__);
            return;
          }
          wake = done;
          setTimeout(() => {
            if (wake !== done) return;
            wake = null;
            resolve(false);
          }, __IDLE_MS__);
        });
      },
      stop() {
        observer.disconnect();
        for (const type of types) document.removeEventListener(type, mark, {capture: true});
        window.removeEventListener('resize', mark);
        wake = null;
        delete globalThis.__tavrinAccessibilityWatch;
      },
    };
  }
  return watch.next();
})()
