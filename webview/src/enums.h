#pragma once

// Enumerations of the web view channel protocol. They cross the channels as the zero-based
// position of the member in its declaration, so the order here is part of the protocol.

#include <cstdint>
#include <optional>
#include <string_view>

namespace webview {

enum class LoadingState : std::int64_t { none, loading, navigationCompleted };
inline constexpr std::int64_t kLoadingStateCount = 3;

enum class WebErrorStatus : std::int64_t {
  WebErrorStatusUnknown,
  WebErrorStatusCertificateCommonNameIsIncorrect,
  WebErrorStatusCertificateExpired,
  WebErrorStatusClientCertificateContainsErrors,
  WebErrorStatusCertificateRevoked,
  WebErrorStatusCertificateIsInvalid,
  WebErrorStatusServerUnreachable,
  WebErrorStatusTimeout,
  WebErrorStatusErrorHTTPInvalidServerResponse,
  WebErrorStatusConnectionAborted,
  WebErrorStatusConnectionReset,
  WebErrorStatusDisconnected,
  WebErrorStatusCannotConnect,
  WebErrorStatusHostNameNotResolved,
  WebErrorStatusOperationCanceled,
  WebErrorStatusRedirectFailed,
  WebErrorStatusUnexpectedError,
  WebErrorStatusValidAuthenticationCredentialsRequired,
  WebErrorStatusValidProxyAuthenticationRequired,
};
inline constexpr std::int64_t kWebErrorStatusCount = 19;

enum class PointerButton : std::int64_t { none, primary, secondary, tertiary };

// Phases of a touch contact. Only down, up and update are sent by the page's pointer
// forwarding, plus our own cancel for a contact the toolkit abandoned; the others keep their
// positions free.
enum class WebviewPointerEventKind : std::int64_t {
  activate,  // never sent
  down,
  enter,  // never sent
  leave,  // never sent
  up,
  update,
  cancel,
};

// The browser behind a view, from the host's "browserStateChanged" event. Crosses the channel
// as text (protocol::browser_state), not as a position.
// "unresponsive": the page's renderer stopped answering; the page is still there.
enum class BrowserState { running, recovering, failed, unresponsive };

// Editing commands on the page's focus or selection; sent as text (protocol::edit_command).
enum class EditCommand { cut, copy, selectAll };

// Phases of a drag from the desktop over the surface; sent as text (protocol::drag_type).
enum class DragEventType { enter, over, drop, leave };

// Position of a member, as sent on the channel.
template <class E>
constexpr std::int64_t position(E member) {
  return static_cast<std::int64_t>(member);
}

}  // namespace webview
