// Which downloaded files "Open" hands to the desktop.

#include "app/browser_ui/viewer_files.h"

#include <gtest/gtest.h>

namespace {

using portal::browser_ui::opensInViewer;

TEST(ViewerFiles, OnlyDocumentsImagesAndTextThatWillNotRunAreOpened) {
  const struct {
    const char* name;
    bool executable;
    bool opened;
  } cases[] = {
      {"payslip May.pdf", false, true},
      {"PAYSLIP.PDF", false, true},
      {"photo.jpeg", false, true},
      {"scan.png", false, true},
      {"notes.txt", false, true},
      {"budget.xlsx", false, true},
      {"letter.odt", false, true},
      {"/home/u/Downloads/leave.docx", false, true},
      // What the desktop would install, run or hand to a program with powers of its own.
      {"payslip.pdf", true, false},
      {"setup.deb", false, false},
      {"app.flatpakref", false, false},
      {"app.flatpak", false, false},
      {"Portal.AppImage", false, false},
      {"start.desktop", false, false},
      {"install.sh", false, false},
      {"payslip.pdf.deb", false, false},
      {"page.html", false, false},
      {"logo.svg", false, false},
      {"budget.xlsm", false, false},
      {"archive.zip", false, false},
      {"calendar.ics", false, false},
      {"dir.pdf/evil.deb", false, false},
      // No extension at all.
      {"README", false, false},
      {".pdf", false, false},
      {"report.", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opensInViewer(c.name, c.executable), c.opened)
        << c.name << (c.executable ? " (executable)" : "");
  }
}

}  // namespace
