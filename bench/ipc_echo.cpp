// The shell's IPC layer with one command of its own: `echo` answers the raw bytes it received.
// A page served from memory on the app scheme (the IPC layer lets only orlith:// pages call)
// sends a large typed array through window.__oxInvoke and times the round trip; nothing of the
// shell's commands or files is involved, so the figure is the platform layer's cost alone.
//
//   bench_ipc_echo PAGE_FILE     PAGE_FILE is served as orlith://localhost/index.html
//
// The window's title follows the page's document.title, which is how the page reports.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "platform/app.h"
#include "platform/window.h"

namespace {

std::string read_page(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool echo(platform::IpcCall& call) {
  if (call.command != "echo") return false;
  if (call.is_bytes())
    call.responder.bytes(std::move(std::get<1>(call.payload)));  // the received buffer goes back as it is
  else
    call.responder.json(*call.json());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_ipc_echo PAGE_FILE\n");
    return 2;
  }
  auto page = std::make_shared<const std::string>(read_page(argv[1]));

  platform::AppDescription d;
  d.schemes.emplace_back("orlith", [page](platform::App&, platform::SchemeRequest, platform::Responder responder) {
    responder.respond(platform::SchemeAnswer{200, {{"Content-Type", "text/html; charset=utf-8"}}, *page});
  });
  d.invoke = echo;
  d.ipc = {"orlith", "__oxInvoke", nullptr};
  d.setup = [](platform::App& app) -> platform::Status {
    platform::WindowHandlers h;
    h.title_changed = [](platform::Window& w, const std::string& title) {
      if (!title.empty()) w.set_title(title);
    };
    auto built = platform::WindowBuilder(app, "main", "orlith://localhost/index.html")
                     .title("bench ipc echo")
                     .inner_size(1440, 900)
                     .handlers(std::move(h))
                     .build();
    if (!built) return platform::Error{built.error()};
    return platform::ok_status();
  };

  platform::AppContext context;
  context.product_name = "Orlith IPC echo bench";
  context.main_binary_name = "bench_ipc_echo";
  context.identifier = "org.orlith.bench-ipc-echo";

  platform::Error error = platform::App::run(std::move(d), std::move(context), argc, argv);
  std::fprintf(stderr, "bench_ipc_echo failed to start: %s\n", error.message.c_str());
  return 1;
}
