#pragma once

// How the engine's accessibility roles and states (protocol/accessibility_protocol.h) read as
// Qt's, and so as the desktop's (AT-SPI on Linux).

#include <QAccessible>
#include <cstdint>
#include <string>
#include <string_view>

namespace webview {

// Unknown roles are groupings: their children still count.
QAccessible::Role accessibleRole(std::string_view engineRole);
QAccessible::State accessibleState(std::int64_t states, QAccessible::Role role);
// A node's description with the states Qt has no flag for ("required", "invalid entry": its own
// `invalid` means an object that is gone) said after it, as screen readers say them.
std::string describedWithStates(const std::string& description, std::int64_t states);

// What a node of the role offers: text to read (and edit) as a field's, a press.
bool isTextField(QAccessible::Role role);
bool isPressable(QAccessible::Role role);
bool isRange(QAccessible::Role role);  // a number between a minimum and a maximum

}  // namespace webview
