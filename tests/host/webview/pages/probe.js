// Shared by the test pages: reports to the host through the web-message interface.
function post(value) {
  if (window.tavrinPortal) window.tavrinPortal.postMessage(value);
}
function centre(element) {
  const box = element.getBoundingClientRect();
  return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
}
// Where the test should point: the centre of every element with an id.
function postLayout() {
  const layout = {};
  for (const element of document.querySelectorAll('[id]')) layout[element.id] = centre(element);
  post({ layout });
}
// Said once the page is loaded and has been painted: until its first paint the engine still
// shows the page before and drops the input meant for this one. A page that paints nothing
// says it a second after its load.
(() => {
  let loaded = false;
  let painted = false;
  let said = false;
  const sayWhenShown = () => {
    if (!loaded || !painted || said) return;
    said = true;
    postLayout();
  };
  new PerformanceObserver(() => {
    painted = true;
    sayWhenShown();
  }).observe({ type: 'paint', buffered: true });
  addEventListener('load', () => requestAnimationFrame(() => {
    loaded = true;
    sayWhenShown();
    setTimeout(() => {
      painted = true;
      sayWhenShown();
    }, 1000);
  }));
})();
