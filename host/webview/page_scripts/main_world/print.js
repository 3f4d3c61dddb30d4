// Part of main_world.js (shares its function scope: printToHost, isMainFrame and the built-ins
// it took).
//
// Printing: window.print() calls the print binding (payload ''), and the host makes a PDF for
// the desktop's viewer. Only in the main frame and with the user's activation (a click or a key
// a moment ago); the host checks the user's input again. A window its opener writes and prints
// at once (a payslip) has no activation of its own, and opening it used up the opener's: there
// the host's check alone decides, which counts the click in the opener.

if (printToHost) {
  const ownNavigator = navigator;
  const isActive = (navigatorOfWindow) => {
    if (!isActiveOf || !userActivationOf) return false;
    try {
      return apply(isActiveOf, apply(userActivationOf, navigatorOfWindow, []), []) === true;
    } catch (e) {
      return false;
    }
  };
  const openedBy = () => {
    try {
      return openerOf ? apply(openerOf, window, []) : null;
    } catch (e) {
      return null;
    }
  };
  const userAsked = () => isActive(ownNavigator) || openedBy() !== null;
  defineProperty(window, 'print', {
    value: function print() {
      if (isMainFrame && userAsked()) printToHost('');
    },
    writable: true, configurable: true, enumerable: true,
  });
}
