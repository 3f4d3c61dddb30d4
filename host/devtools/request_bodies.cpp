/*
 * Erases posted data from an event's params in place; params without a request object pass
 * unchanged.
 */
#include "host/devtools/request_bodies.h"

namespace host {

void dropRequestBodies(Json& params) {
  if (!params.is_object()) return;
  auto request = params.find("request");
  if (request == params.end() || !request->is_object()) return;
  request->erase("postData");
  request->erase("postDataEntries");
}

}  // namespace host
