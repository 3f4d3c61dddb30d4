// Part of main_world.js (shares its function scope: printToHost).
//
// Printing: window.print() calls the print binding (payload ''), and the host makes a PDF for
// the desktop's viewer. Every frame.

if (printToHost) {
  Object.defineProperty(window, 'print', {
    value: function print() { printToHost(''); },
    writable: true, configurable: true, enumerable: true,
  });
}
