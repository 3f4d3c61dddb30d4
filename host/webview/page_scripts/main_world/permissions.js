// Part of main_world.js (shares its function scope: names, permissionToHost, which is set, and
// the built-ins it took).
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

const waiting = new MapOf();
let nextRequest = 1;
const askHost = (kinds) => new PromiseOf((resume) => {
  const id = nextRequest++;
  apply(mapSet, waiting, [id, resume]);
  try {
    permissionToHost(stringify({ id, kinds }));
  } catch (e) {
    apply(mapDelete, waiting, [id]);
    resume(false);
  }
});
// Runs `next` with the host's answer once it has come.
const afterHost = (kinds, next) => apply(then, askHost(kinds), [next]);
defineProperty(globalThis, names.permissionReply, {
  value: (id, granted) => {
    const resume = apply(mapGet, waiting, [id]);
    apply(mapDelete, waiting, [id]);
    if (resume) resume(granted === true);
  },
});
const wrap = (owner, key, makeWrapper) => {
  const original = owner && owner[key];
  if (typeof original !== 'function') return;
  const wrapper = makeWrapper(original);
  defineProperty(wrapper, 'name', { value: key });
  defineProperty(owner, key, { value: wrapper, writable: true, configurable: true });
};

if (typeof Geolocation !== 'undefined') {
  const geo = Geolocation.prototype;
  wrap(geo, 'getCurrentPosition', (original) => function (success, error, options) {
    if (typeof success !== 'function') return apply(original, this, [success, error, options]);
    afterHost(['geolocation'], () => apply(original, this, [success, error, options]));
  });
  const watches = new MapOf();
  let nextWatch = 1;
  const clearWatch = geo.clearWatch;
  wrap(geo, 'watchPosition', (original) => function (success, error, options) {
    if (typeof success !== 'function') return apply(original, this, [success, error, options]);
    const id = nextWatch++;
    apply(mapSet, watches, [id, null]);
    afterHost(['geolocation'], () => {
      if (apply(mapHas, watches, [id])) {
        apply(mapSet, watches, [id, apply(original, this, [success, error, options])]);
      }
    });
    return id;
  });
  wrap(geo, 'clearWatch', () => function (id) {
    const real = apply(mapGet, watches, [id]);
    apply(mapDelete, watches, [id]);
    if (real != null) apply(clearWatch, this, [real]);
  });
}

if (typeof MediaDevices !== 'undefined') {
  const DOMExceptionOf = DOMException;
  wrap(MediaDevices.prototype, 'getUserMedia', (original) => function (constraints) {
    const kinds = [];
    if (constraints && constraints.video) kinds[kinds.length] = 'camera';
    if (constraints && constraints.audio) kinds[kinds.length] = 'microphone';
    if (kinds.length === 0) return apply(original, this, [constraints]);
    // Without devices the browser would report NotFoundError; a refusal must read as one.
    return afterHost(kinds, (granted) => granted ? apply(original, this, [constraints])
      : apply(rejected, PromiseOf, [new DOMExceptionOf('Permission denied', 'NotAllowedError')]));
  });
}

if (typeof Notification !== 'undefined') {
  const NotificationOf = Notification;
  wrap(NotificationOf, 'requestPermission', (original) => function (callback) {
    return afterHost(['notifications'], () => apply(original, NotificationOf, [callback]));
  });
}
