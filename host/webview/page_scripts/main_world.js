// The main-world script: the page's own world, in every frame of the page, frames of other
// sites included (the host prepares their targets the same way). Added with
// Page.addScriptToEvaluateOnNewDocument, so it runs before the page's scripts. Built by
// host::mainWorldScript (page_scripts.cpp).
//
// It first takes the host's bindings (Runtime.addBinding: message, fullScreen, permission,
// clipboard, print, externalLink, contextMenu) off the global object, so pages cannot call them directly,
// then runs its parts in this order:
//   main_world/clipboard.js         copy, cut and writeText -> the clipboard binding
//   main_world/print.js             window.print() -> the print binding
//   main_world/new_windows.js       window.open() and links to new windows open windows
//   main_world/external_links.js    links to other programs -> the externalLink binding
//   main_world/context_menu.js      the page menu the page leaves to the app
//                                   -> the contextMenu binding
//   main_world/messaging_bridge.js  window.tavrinPortal (main frame, trusted origins)
//                                   -> the message binding
//   main_world/full_screen.js       element full screen (main frame) -> the fullScreen binding
//   main_world/permissions.js       geolocation, camera, microphone, notifications
//                                   -> the permission binding; defines names.permissionReply
//
// Placeholders, filled by the host:
//   __NAMES__     the binding names: {message, fullScreen, permission, permissionReply,
//                 clipboard, print, externalLink, contextMenu}
//   __TRUSTED__   the origins that get window.tavrinPortal: [text]
//   __MAX_TEXT__  the most UTF-16 units one copy hands on (host::kMaxClipboardText)
//
// A window a page opens runs it in its initial empty document, whose origin is not settled yet;
// the first document of the opener's origin, or what the opener writes into it, keeps that
// global and is not run again. What depends on the origin is decided when it is used.
// Each "// @include" line is replaced by that file at build time (embed_page_scripts.cmake);
// the leading comment of every file is left out. The parts share this function's scope, so
// what one declares at its top level must not clash with another's (the syntax check of the
// embedded script, PageScriptSyntax.embedded/main_world.js, would fail).
//
// The page's scripts share this world's built-ins and may replace any of them. The parts use
// only those taken here, before any of the page's scripts runs, and call them through apply, so
// what the page replaces later changes nothing here. DOM reads that only decide content the
// page controls anyway (the selected text, a link's attributes) are read as the page leaves
// them.

(() => {
  'use strict';
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const ownDescriptor = Object.getOwnPropertyDescriptor;
  const getter = (owner, key) => {
    const descriptor = owner && ownDescriptor(owner, key);
    return descriptor && typeof descriptor.get === 'function' ? descriptor.get : null;
  };
  const toText = String;
  const stringify = JSON.stringify;
  const later = setTimeout;
  const PromiseOf = Promise;
  const then = Promise.prototype.then;
  const rejected = Promise.reject;
  const sliceText = String.prototype.slice;
  const preventDefault = Event.prototype.preventDefault;
  const lowerCase = String.prototype.toLowerCase;
  const includesText = String.prototype.includes;
  const includesItem = Array.prototype.includes;
  const MapOf = Map;
  const WeakMapOf = WeakMap;
  const WeakSetOf = WeakSet;
  const { get: mapGet, set: mapSet, has: mapHas, delete: mapDelete } = Map.prototype;
  const { get: weakGet, set: weakSet, delete: weakDelete } = WeakMap.prototype;
  const openerOf = getter(window, 'opener');
  const userActivationOf = getter(typeof Navigator !== 'undefined' && Navigator.prototype,
                                  'userActivation');
  const isActiveOf = getter(typeof UserActivation !== 'undefined' && UserActivation.prototype,
                            'isActive');
  const names = __NAMES__;
  const trusted = __TRUSTED__;
  const take = (name) => {
    const fn = globalThis[name];
    try { delete globalThis[name]; } catch (e) {}
    return typeof fn === 'function' ? fn : null;
  };
  const postToHost = take(names.message);
  const fullScreenToHost = take(names.fullScreen);
  const permissionToHost = take(names.permission);
  const clipboardToHost = take(names.clipboard);
  const printToHost = take(names.print);
  const externalLinkToHost = take(names.externalLink);
  const contextMenuToHost = take(names.contextMenu);
  const isMainFrame = window === window.top;

  // @include main_world/clipboard.js

  // @include main_world/print.js

  // @include main_world/new_windows.js

  // @include main_world/external_links.js

  // @include main_world/context_menu.js

  // @include main_world/messaging_bridge.js

  // @include main_world/full_screen.js

  if (!permissionToHost) return;
  // @include main_world/permissions.js
})();
