/*
 * Recognises network errors that mean the connection's security failed, and builds the page shown
 * in their place. The two public functions share no state: one tests the error's text, the other
 * turns the failed address into a whole HTML document. That address is cut to host and port, then
 * escaped, and is the only part of the document that varies.
 */
#include "host/webview/security_notice.h"

namespace host {

namespace {

// Reads the input once and appends to a new string, so the ampersand of an entity already written
// is not escaped again.
std::string escapeHtml(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// "https://host:port/path" -> "host:port".
std::string_view hostOf(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return url;
  std::string_view rest = url.substr(scheme + 3);
  // With none of these characters the search gives npos, and substr then keeps all of the rest.
  return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

bool isSecurityFailure(std::string_view errorText) {
  for (const std::string_view prefix : {"net::ERR_CERT_", "net::ERR_SSL_"}) {
    if (errorText.substr(0, prefix.size()) == prefix) return true;
  }
  // Neither name matches a prefix above: "ERR_CERTIFICATE_" has no underscore right after "CERT".
  return errorText == "net::ERR_BAD_SSL_CLIENT_AUTH_CERT" ||
         errorText == "net::ERR_CERTIFICATE_TRANSPARENCY_REQUIRED";
}

std::string securityNoticeDocument(std::string_view url) {
  // Cut first, escape second: an escaped apostrophe contains '#', where hostOf would end the host.
  const std::string host = escapeHtml(hostOf(url));
  return "<!doctype html><html><head><meta charset=\"utf-8\">"
         "<title>Not a safe connection</title><style>"
         "html{height:100%}body{margin:0;height:100%;display:flex;align-items:center;"
         "justify-content:center;font:15px/1.5 sans-serif;color:#202124;background:#f6f7f9}"
         "main{max-width:30em;padding:24px 28px;background:#fff;border-radius:8px;"
         "box-shadow:0 1px 4px rgba(0,0,0,.2)}h1{font-size:18px;margin:0 0 8px}"
         "button{margin-top:12px;font:inherit;padding:6px 16px}</style></head><body><main>"
         "<h1>Not a safe connection</h1><p>The server <b>" +
         host +
         "</b> could not prove that it is the portal, so nothing was shown or sent to it. "
         "This can happen on a public or hotel network; if it stays, tell your IT support.</p>"
         "<button id=\"try-again\" onclick=\"location.reload()\">Try again</button>"
         "</main></body></html>";
}

}  // namespace host
