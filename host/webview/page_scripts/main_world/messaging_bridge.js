// Part of main_world.js (shares its function scope: isMainFrame, postToHost, trusted and the
// built-ins it took).
//
// The messaging bridge: window.tavrinPortal.postMessage(value), in the main frame only and
// only when its origin is one of the trusted origins. Sends the value's JSON text to the
// message binding; a value JSON cannot express throws a TypeError.

if (isMainFrame && postToHost) {
  const isTrusted = (origin) => apply(includesItem, trusted, [origin]);
  const portal = freeze({
    postMessage(value) {
      const text = stringify(value);
      if (text === undefined) throw new TypeError('tavrinPortal.postMessage: value is not JSON');
      postToHost(text);
    },
  });
  if (isTrusted(location.origin)) {
    defineProperty(window, 'tavrinPortal', { value: portal, enumerable: false });
  } else if (location.href === 'about:blank' && location.origin === 'null') {
    // A window's initial empty document: the document that replaces it keeps this global.
    defineProperty(window, 'tavrinPortal', {
      get: () => (isTrusted(location.origin) ? portal : undefined),
      enumerable: false,
    });
  }
}
