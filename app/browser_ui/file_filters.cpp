/*
 * Turns the accept entries of a page's file input into filter lines for a Qt file dialog. Each
 * entry is trimmed, lowercased and matched as an extension or a MIME name, and its patterns join
 * one shared list.
 */
#include "app/browser_ui/file_filters.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QRegularExpression>

namespace portal::browser_ui {

namespace {

// MIME types can share patterns, so each is kept once, at its first place.
void addGlobs(QStringList& globs, const QStringList& more) {
  for (const QString& glob : more) {
    if (!globs.contains(glob)) globs.append(glob);
  }
}

}  // namespace

QStringList nameFiltersForAccept(const std::vector<std::string>& accept) {
  // Patterns end up inside "Name (pattern pattern)": nothing that could close the list or add
  // a wildcard of its own gets through.
  static const QRegularExpression extension(
      QStringLiteral("^\\.[A-Za-z0-9_+~-]+(\\.[A-Za-z0-9_+~-]+)*$"));
  static const QRegularExpression mimeName(QStringLiteral("^[a-z0-9.+-]+/([a-z0-9.+-]+|\\*)$"));
  const QMimeDatabase mimeDatabase;
  QStringList globs;
  for (const std::string& entry : accept) {
    const QString item = QString::fromStdString(entry).trimmed().toLower();
    if (extension.match(item).hasMatch()) {
      addGlobs(globs, {QLatin1Char('*') + item});
    } else if (mimeName.match(item).hasMatch()) {
      if (item.endsWith(QLatin1String("/*"))) {
        const QString group = item.chopped(1);
        for (const QMimeType& type : mimeDatabase.allMimeTypes()) {
          if (type.name().startsWith(group)) addGlobs(globs, type.globPatterns());
        }
      } else {
        const QMimeType type = mimeDatabase.mimeTypeForName(item);
        if (type.isValid()) addGlobs(globs, type.globPatterns());
      }
    }
  }
  QStringList filters;
  // Without any pattern, "All files" stands alone.
  if (!globs.isEmpty()) {
    filters.append(QStringLiteral("Accepted files (%1)").arg(globs.join(QLatin1Char(' '))));
  }
  filters.append(QStringLiteral("All files (*)"));
  return filters;
}

}  // namespace portal::browser_ui
