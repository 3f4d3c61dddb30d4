#pragma once

// A copy of the browser's cookies in memory, so that the user stays signed in when the host has
// to start a new browser: session cookies die with the browser process, and the profile's cookie
// file is written lazily. The copy is a secret: it is never logged and never written anywhere;
// only the browser itself gets it back.

#include <vector>

#include "host/devtools/connection.h"

namespace host {

class CookieKeeper {
 public:
  // Replaces the copy with a Storage.getCookies result. A malformed result leaves it as it was.
  void take(const Json& getCookiesResult);
  // Storage.setCookies parameters that give a new browser the cookies of the copy that have not
  // expired by `nowSeconds` (seconds since the epoch); an empty "cookies" list when there are
  // none.
  Json restoreParams(double nowSeconds) const;
  bool empty() const { return cookies_.empty(); }

 private:
  std::vector<Json> cookies_;  // CookieParam objects
};

// Seconds since the epoch, as cookie expiry times count them.
double secondsSinceEpoch();

}  // namespace host
