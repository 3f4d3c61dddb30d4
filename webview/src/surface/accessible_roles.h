#pragma once

// How the engine's accessibility roles and states (protocol/accessibility_protocol.h) read as
// Qt's, and so as the desktop's (AT-SPI on Linux).

#include <QAccessible>
#include <cstdint>
#include <string_view>

namespace webview {

// Unknown roles are groupings: their children still count.
QAccessible::Role accessibleRole(std::string_view engineRole);
QAccessible::State accessibleState(std::int64_t states, QAccessible::Role role);

// What a node of the role offers: text to read (and edit) as a field's, a press.
bool isTextField(QAccessible::Role role);
bool isPressable(QAccessible::Role role);
bool isRange(QAccessible::Role role);  // a number between a minimum and a maximum

}  // namespace webview
