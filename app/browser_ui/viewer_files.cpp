#include "app/browser_ui/viewer_files.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace portal::browser_ui {

namespace {

// Documents, images and text whose viewers show them and nothing more. Not here: web pages and
// SVG (a browser with file access), office files with macros, archives, packages and anything
// the desktop would install or run.
constexpr std::array<std::string_view, 23> kViewerExtensions = {
    "pdf", "png", "jpg", "jpeg", "gif", "webp", "bmp", "tif",  "tiff", "txt", "csv", "odt",
    "ods", "odp", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "rtf",  "md",  "log",
};

}  // namespace

bool opensInViewer(std::string_view fileName, bool executable) {
  if (executable) return false;
  const std::size_t slash = fileName.find_last_of('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  const std::size_t dot = fileName.rfind('.');
  // ".pdf" alone is a hidden file without an extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(fileName.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kViewerExtensions.begin(), kViewerExtensions.end(), extension) !=
         kViewerExtensions.end();
}

bool opensInViewer(const QString& path) {
  const QFileInfo file(path);
  return opensInViewer(file.fileName().toStdString(), file.isExecutable());
}

}  // namespace portal::browser_ui
