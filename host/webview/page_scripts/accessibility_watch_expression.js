// Evaluated (Runtime.evaluate, awaiting its promise) in the isolated world
// "tavrin-accessibility" of a watched document (the main frame's, or a frame's of another site
// on its own session) while the UI follows the page's accessibility tree
// (host/webview/accessibility_watch.h). The first evaluation in a document starts watching it:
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
    let changed = {structure: true};  // the first evaluation takes the whole tree
    let wake = null;
    const mark = (kind) => {
      const first = Object.keys(changed).length === 0;
      changed[kind] = true;
      if (first && wake) {
        const resolve = wake;
        wake = null;
        setTimeout(resolve, __SETTLE_MS__);
      }
    };
    // The elements whose own nodes changed (a field's value, a text, a state), for
    // accessibility_changed_elements_expression.js. Past the bound, the whole tree.
    let fields = new Set();
    const note = (element) => {
      if (fields.size >= 32) return mark('structure');
      fields.add(element);
      mark('focus');
    };
    // Attributes that change a node but never which nodes there are.
    const nodeAttributes = /^(aria-(?!hidden|owns)|value$|checked$|selected$|disabled$|title$|alt$|placeholder$|required$|readonly$)/;
    const onlyTexts = (nodes) => Array.prototype.every.call(nodes, (n) => n.nodeType === Node.TEXT_NODE);
    const onMutations = (records) => {
      for (const record of records) {
        if (record.type === 'characterData' && record.target.parentElement) {
          note(record.target.parentElement);
        } else if (record.type === 'attributes' && nodeAttributes.test(record.attributeName)) {
          note(record.target);
        } else if (record.type === 'childList' && onlyTexts(record.addedNodes) &&
                   onlyTexts(record.removedNodes)) {
          // A text replaced (textContent, innerText): its element's children.
          note(record.target);
        } else {
          mark('structure');
        }
      }
    };
    const onStructure = () => mark('structure');
    const onFocus = (event) => {
      if (event.type === 'input' || event.type === 'change') {
        const target = event.target;
        if (fields.size < 32 && target instanceof Element) fields.add(target);
        // A select's options say which one is selected.
        if (target instanceof HTMLSelectElement) {
          for (const option of target.options) {
            if (fields.size >= 32) break;
            fields.add(option);
          }
        }
      }
      mark('focus');
    };
    const onLayout = () => mark('layout');
    const observer = new MutationObserver(onMutations);
    observer.observe(document, {subtree: true, childList: true, attributes: true,
                                characterData: true});
    // What shows or hides once a transition or an animation ends changes the tree too.
    const listeners = [['focusin', onFocus], ['focusout', onFocus], ['input', onFocus],
                       ['change', onFocus], ['selectionchange', onFocus], ['select', onFocus],
                       ['scroll', onLayout], ['transitionend', onStructure],
                       ['animationend', onStructure]];
    for (const [type, listener] of listeners) {
      document.addEventListener(type, listener, {capture: true, passive: true});
    }
    window.addEventListener('resize', onLayout, {passive: true});
    watch = globalThis.__tavrinAccessibilityWatch = {
      next() {
        return new Promise((resolve) => {
          const done = () => {
            const kinds = changed;
            changed = {};
            resolve(kinds);
          };
          if (Object.keys(changed).length > 0) {
            setTimeout(done, __SETTLE_MS__);
            return;
          }
          wake = done;
          setTimeout(() => {
            if (wake !== done) return;
            wake = null;
            resolve(null);
          }, __IDLE_MS__);
        });
      },
      takeFields() {
        const taken = Array.from(fields);
        fields = new Set();
        return taken;
      },
      stop() {
        observer.disconnect();
        for (const [type, listener] of listeners) {
          document.removeEventListener(type, listener, {capture: true});
        }
        window.removeEventListener('resize', onLayout);
        wake = null;
        delete globalThis.__tavrinAccessibilityWatch;
      },
    };
  }
  return watch.next();
})()
