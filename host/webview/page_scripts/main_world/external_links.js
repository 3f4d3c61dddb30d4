// Included into main_world.js (shares its function scope).
//
// A link to another program (mailto:, tel:, a scheme some program registered) would be handed
// to the desktop by the browser, past the app; the browser is kept from doing that, and the
// user's click goes to the host instead, which asks the user (mail) or refuses. Every frame.

const setHas = Set.prototype.has;
// Schemes the page itself shows or runs.
const inPageSchemes = new Set(['http:', 'https:', 'about:', 'blob:', 'data:', 'javascript:']);

const openExternalLink = (event) => {
  if (!event.isTrusted || event.defaultPrevented) return;
  if (event.type === 'auxclick' && event.button !== 1) return;
  const link = linkOf(event);
  if (!link || apply(setHas, inPageSchemes, [link.protocol])) return;
  apply(preventDefault, event, []);
  if (externalLinkToHost) apply(externalLinkToHost, globalThis, [link.href]);
};
addEventListener('click', openExternalLink);
addEventListener('auxclick', openExternalLink);
