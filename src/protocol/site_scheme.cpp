#include "protocol/site_scheme.h"

#include "assets/assets.h"
#include "platform/thread.h"
#include "protocol/site.h"

namespace protocol {

void serve_site_request(platform::App& app, const platform::SchemeRequest& request,
                        const platform::Responder& responder) {
  auto site = app.state<Site>();
  responder.respond(answer_site_request(*site, request.method, request.path, orlith::assets::account_html));
}

void spawn_site_request(platform::App& app, platform::SchemeRequest request, platform::Responder responder) {
  // The WebKit request object stays on the main thread; the copy of its fields travels.
  request.raw = {};
  request.webview = nullptr;
  // A thread of its own per request, started off the main loop; with no thread, this one
  // request fails.
  platform::spawn_detached_soon(
      "site-request", 2 * 1024 * 1024, [&app, request, responder] { serve_site_request(app, request, responder); },
      [responder] { responder.respond(platform::SchemeAnswer{500, {}, {}}); });
}

}  // namespace protocol
