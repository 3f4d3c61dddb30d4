// Part of main_world.js (shares its function scope: names, permissionToHost, which is set).
// The last part: main_world.js skips it when the permission binding is missing.
//
// Permission requests: Geolocation getCurrentPosition and watchPosition (and clearWatch),
// MediaDevices.getUserMedia (camera, microphone) and Notification.requestPermission first ask
// the host through the permission binding (payload {"id": number, "kinds": [text]}). Defines
// globalThis[names.permissionReply](id, granted), which the host calls
// (permission_reply_expression.js) once it has set the browser's answer. Every frame.
//
// Each request waits until the host has asked the UI and set the browser's answer; the
// browser's own API then runs and gives the page the real outcome (the host's grant or the
// browser's standing refusal).

const waiting = new Map();
let nextRequest = 1;
const askHost = (kinds) => new Promise((resume) => {
  const id = nextRequest++;
  waiting.set(id, resume);
  try {
    permissionToHost(JSON.stringify({ id, kinds }));
  } catch (e) {
    waiting.delete(id);
    resume(false);
  }
});
Object.defineProperty(globalThis, names.permissionReply, {
  value: (id, granted) => {
    const resume = waiting.get(id);
    waiting.delete(id);
    if (resume) resume(granted === true);
  },
});
const wrap = (owner, key, makeWrapper) => {
  const original = owner && owner[key];
  if (typeof original !== 'function') return;
  const wrapper = makeWrapper(original);
  Object.defineProperty(wrapper, 'name', { value: key });
  Object.defineProperty(owner, key, { value: wrapper, writable: true, configurable: true });
};

if (typeof Geolocation !== 'undefined') {
  const geo = Geolocation.prototype;
  wrap(geo, 'getCurrentPosition', (original) => function (success, error, options) {
    if (typeof success !== 'function') return original.call(this, success, error, options);
    askHost(['geolocation']).then(() => original.call(this, success, error, options));
  });
  const watches = new Map();
  let nextWatch = 1;
  const clearWatch = geo.clearWatch;
  wrap(geo, 'watchPosition', (original) => function (success, error, options) {
    if (typeof success !== 'function') return original.call(this, success, error, options);
    const id = nextWatch++;
    watches.set(id, null);
    askHost(['geolocation']).then(() => {
      if (watches.has(id)) watches.set(id, original.call(this, success, error, options));
    });
    return id;
  });
  wrap(geo, 'clearWatch', () => function (id) {
    const real = watches.get(id);
    watches.delete(id);
    if (real != null) clearWatch.call(this, real);
  });
}

if (typeof MediaDevices !== 'undefined') {
  wrap(MediaDevices.prototype, 'getUserMedia', (original) => function (constraints) {
    const kinds = [];
    if (constraints && constraints.video) kinds.push('camera');
    if (constraints && constraints.audio) kinds.push('microphone');
    if (kinds.length === 0) return original.call(this, constraints);
    // Without devices the browser would report NotFoundError; a refusal must read as one.
    return askHost(kinds).then((granted) => granted ? original.call(this, constraints)
      : Promise.reject(new DOMException('Permission denied', 'NotAllowedError')));
  });
}

if (typeof Notification !== 'undefined') {
  wrap(Notification, 'requestPermission', (original) => function (callback) {
    return askHost(['notifications']).then(() => original.call(Notification, callback));
  });
}
