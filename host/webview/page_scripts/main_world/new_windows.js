// Part of main_world.js (shares its function scope and the built-ins it took).
//
// Every window a page opens is a window of its own: the engine would open a window.open()
// without features, a target=_blank link, or a link opened with a modifier key or the middle
// button, as a tab of the opener's window, where it takes the opener's place on the screen.
// Asking for a popup gives it a window; the app shows it as one. Links keep their rel: no
// opener unless rel=opener. Every frame.

const openWindow = window.open;
const composedPath = Event.prototype.composedPath;
const hasAttribute = Element.prototype.hasAttribute;
const withPopup = (features) =>
  features === undefined || features === null || features === '' ? 'popup' : `${features},popup`;

defineProperty(window, 'open', {
  value: function open(url, target, features) {
    return apply(openWindow, this == null ? window : this, [url, target, withPopup(features)]);
  },
  writable: true, configurable: true, enumerable: true,
});

const linkOf = (event) => {
  const path = apply(composedPath, event, []);
  for (let i = 0; i < path.length; i++) {
    const node = path[i];
    if ((node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) && node.href) {
      return node;
    }
  }
  return null;
};

const opensElsewhere = (event, link) => {
  if (event.button === 1) return true;
  if (event.button !== 0) return false;
  if (event.ctrlKey || event.metaKey || event.shiftKey) return true;
  return apply(lowerCase, toText(link.target || ''), []) === '_blank';
};

const openLink = (event) => {
  if (event.defaultPrevented || !event.isTrusted) return;
  const link = linkOf(event);
  if (!link || apply(hasAttribute, link, ['download']) || !opensElsewhere(event, link)) return;
  if (link.protocol !== 'http:' && link.protocol !== 'https:') return;
  const rel = ` ${apply(lowerCase, toText(link.rel || ''), [])} `;
  const has = (word) => apply(includesText, rel, [` ${word} `]);
  const opener = has('opener') && !has('noopener');
  apply(preventDefault, event, []);
  apply(openWindow, window, [link.href, '_blank',
    `popup${opener ? '' : ',noopener'}${has('noreferrer') ? ',noreferrer' : ''}`]);
};
addEventListener('click', openLink);
addEventListener('auxclick', openLink);
