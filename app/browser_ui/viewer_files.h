#pragma once

// Which files "Open" may hand to the desktop: downloads and printouts come from pages, and the
// desktop does not only show files, it also installs packages, runs launchers and scripts, and
// hands references to other programs. Only types it shows in a viewer (documents, images, plain
// text) are opened; anything else is only shown in its folder.

#include <QString>
#include <string_view>

namespace portal::browser_ui {

// By the file name's extension, case-insensitively, against an allow-list (a name without one
// is not opened), and never an executable file: some desktops offer to run those whatever
// their name.
bool opensInViewer(std::string_view fileName, bool executable);
// The same for a file on disk.
bool opensInViewer(const QString& path);

}  // namespace portal::browser_ui
