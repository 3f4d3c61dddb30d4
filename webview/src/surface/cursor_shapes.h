#pragma once

// The Qt cursor for each cursor kind the page can ask for.

#include <QCursor>

#include "webview/src/cursor.h"

namespace webview {

// The closest Qt shape; Qt::BitmapCursor for the zoom kinds, which Qt has no shape for and
// which qCursorFor draws itself.
Qt::CursorShape cursorShapeFor(CursorKind kind);

// The cursor to show. Needs a QGuiApplication (the zoom cursors are pixmaps).
QCursor qCursorFor(CursorKind kind);

}  // namespace webview
