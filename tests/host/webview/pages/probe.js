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
addEventListener('load', () => requestAnimationFrame(postLayout));
