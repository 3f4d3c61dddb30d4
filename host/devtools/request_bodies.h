#pragma once

// The bodies of requests a page sends (a sign-in form's password among them) stay out of the
// host. Network.enable's maxPostDataSize holds them back only for requests a page's scripts
// send, not for a form's navigation; Fetch.requestPaused, which the host needs for every request
// (sign-in prompts, the navigation guard), always carries them, and Fetch has no limit of its
// own. So the connection drops them from each event as soon as it is parsed, before any handler,
// log or note sees it. (The raw bytes pass through the reader's buffers, which are reused.)

#include "host/devtools/connection.h"

namespace host {

// Removes params.request.postData and .postDataEntries (hasPostData stays).
void dropRequestBodies(Json& params);

}  // namespace host
