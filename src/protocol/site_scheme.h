#pragma once
// The app site's handler of the orlith scheme: one thread per request, so the GUI thread never
// waits for the disk.
#include "platform/app.h"

namespace protocol {

void spawn_site_request(platform::App& app, platform::SchemeRequest request, platform::Responder responder);
void serve_site_request(platform::App& app, const platform::SchemeRequest& request,
                        const platform::Responder& responder);

}  // namespace protocol
