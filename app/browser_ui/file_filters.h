#pragma once

#include <QStringList>
#include <string>
#include <vector>

namespace portal::browser_ui {

// The file dialog's name filters for a file input's accept list: one filter of every pattern
// the list allows (".pdf" -> "*.pdf", "image/*" and "application/pdf" through the MIME
// database), then "All files (*)". Entries that name nothing known are left out.
QStringList nameFiltersForAccept(const std::vector<std::string>& accept);

}  // namespace portal::browser_ui
