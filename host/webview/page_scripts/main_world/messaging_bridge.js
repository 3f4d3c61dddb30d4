// Part of main_world.js (shares its function scope: isMainFrame, postToHost, trusted).
//
// The messaging bridge: window.tavrinPortal.postMessage(value), in the main frame only and
// only when its origin is one of the trusted origins. Sends the value's JSON text to the
// message binding; a value JSON cannot express throws a TypeError.

if (isMainFrame && postToHost) {
  const portal = Object.freeze({
    postMessage(value) {
      const text = JSON.stringify(value);
      if (text === undefined) throw new TypeError('tavrinPortal.postMessage: value is not JSON');
      postToHost(text);
    },
  });
  if (trusted.includes(location.origin)) {
    Object.defineProperty(window, 'tavrinPortal', { value: portal, enumerable: false });
  } else if (location.href === 'about:blank' && location.origin === 'null') {
    // A window's initial empty document: the document that replaces it keeps this global.
    Object.defineProperty(window, 'tavrinPortal', {
      get: () => (trusted.includes(location.origin) ? portal : undefined),
      enumerable: false,
    });
  }
}
