// Part of isolated_world.js (shares its function scope: inPagePopups).
//
// Selects open inside the page: with inPagePopups, single-line <select> elements get
// `appearance: base-select` through an adopted style sheet, so their list is drawn in the page
// (the engine's own pop-ups never appear in screencast frames). Every frame.

if (inPagePopups) try {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(
    'select:not([multiple]):not([size]), select:not([multiple])[size="0"], ' +
    'select:not([multiple])[size="1"], ::picker(select) { appearance: base-select !important; }');
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
} catch (e) {}
