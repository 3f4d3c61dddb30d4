// Included into main_world.js (shares its function scope).
//
// The page menu. A right click or the Menu key reaches the page as a contextmenu event; a page
// that cancels it shows its own menu alone. When the page leaves it alone, the browser's own
// menu never opens and the host is asked for the app's (the contextMenu binding). The page's
// last word counts: a cancel in a listener that runs after this one (on the window, added
// later) is seen once the event has been dispatched. Every frame.

const { add: weakSetAdd, has: weakSetHas } = WeakSet.prototype;
const cancel = preventDefault;  // the replacement below is named preventDefault too

if (contextMenuToHost) {
  const leftToTheApp = new WeakSetOf();
  const cancelledLater = new WeakSetOf();
  defineProperty(Event.prototype, 'preventDefault', {
    value: function preventDefault() {
      if (apply(weakSetHas, leftToTheApp, [this])) apply(weakSetAdd, cancelledLater, [this]);
      return apply(cancel, this, []);
    },
    writable: true, configurable: true, enumerable: true,
  });
  addEventListener('contextmenu', (event) => {
    if (!event.isTrusted || event.defaultPrevented) return;
    apply(weakSetAdd, leftToTheApp, [event]);
    apply(cancel, event, []);
    later(() => {
      if (!apply(weakSetHas, cancelledLater, [event])) {
        apply(contextMenuToHost, globalThis, ['']);
      }
    }, 0);
  });
}
