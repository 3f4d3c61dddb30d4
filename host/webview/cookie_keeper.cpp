/*
 * Keeps a copy of the browser's cookies in the shape Storage.setCookies accepts, so that they can
 * be put back later. take turns a result listing cookies into that shape and replaces the kept
 * list; restoreParams builds the parameters from it without changing it, leaving out what has
 * expired by then.
 */
#include "host/webview/cookie_keeper.h"

#include <chrono>

namespace host {

namespace {

// Cookie fields that Storage.setCookies takes back as they are (Network.CookieParam).
constexpr const char* kCopiedFields[] = {"name",         "value",      "domain",      "path",
                                         "secure",       "httpOnly",   "sameSite",    "priority",
                                         "sourceScheme", "sourcePort", "partitionKey"};

}  // namespace

void CookieKeeper::take(const Json& getCookiesResult) {
  const auto list = getCookiesResult.find("cookies");
  // A result without a cookie array leaves the earlier copy in place; an empty array replaces it
  // with nothing.
  if (list == getCookiesResult.end() || !list->is_array()) return;
  std::vector<Json> cookies;
  cookies.reserve(list->size());
  for (const Json& cookie : *list) {
    if (!cookie.is_object()) continue;
    const auto name = cookie.find("name");
    const auto value = cookie.find("value");
    if (name == cookie.end() || !name->is_string() || value == cookie.end() ||
        !value->is_string()) {
      continue;
    }
    Json param = Json::object();
    for (const char* field : kCopiedFields) {
      if (const auto it = cookie.find(field); it != cookie.end() && !it->is_null()) {
        param[field] = *it;
      }
    }
    // A session cookie has no expiry; setting one would make it persistent.
    const auto expires = cookie.find("expires");
    // A missing "session" counts as false, so the test for a positive number also keeps out an
    // expiry such as -1.
    if (!cookie.value("session", false) && expires != cookie.end() && expires->is_number() &&
        expires->get<double>() > 0) {
      param["expires"] = *expires;
    }
    cookies.push_back(std::move(param));
  }
  cookies_ = std::move(cookies);
}

Json CookieKeeper::restoreParams(double nowSeconds) const {
  Json list = Json::array();
  for (const Json& cookie : cookies_) {
    const auto expires = cookie.find("expires");
    // take stores "expires" only as a number, so the conversion holds here. A cookie expiring
    // exactly at nowSeconds is dropped.
    if (expires != cookie.end() && expires->get<double>() <= nowSeconds) continue;
    list.push_back(cookie);
  }
  return Json{{"cookies", std::move(list)}};
}

double secondsSinceEpoch() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace host
