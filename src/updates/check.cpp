/*
 * Runs an update check from the test of the feed to the restart. check_for_update claims the busy
 * flag and sets up the updater on the caller's thread, then hands the slow part to the blocking
 * pool, where check_and_install asks the network, then the person, then installs. Both the
 * start-up check and the page command enter through check_for_update, so they share the one flag
 * in Updates.
 */
#include "updates/check.h"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "platform/guard.h"
#include "platform/main_thread.h"
#include "platform/update/updater.h"
#include "platform/update/web_url.h"
#include "updates/updates.h"

namespace updates {
namespace {

constexpr std::chrono::seconds kStartupDelay{30};

// Passes the outcome through, so a single expression frees the flag and then answers. The flag
// drops before done runs: a check started from that callback is not turned away by this one.
Outcome clear_busy(Updates& up, Outcome outcome) {
  std::lock_guard lock(up.busy_mutex);
  up.busy = false;
  return outcome;
}

// The part of the check after the feed was set up: network, the question, the install. Runs on
// the blocking pool; every way out but the restart clears the busy flag.
void check_and_install(platform::App& app, std::shared_ptr<Updates> up, platform::Updater updater, bool interactive,
                       CheckDone done) {
  const std::string product = app.context().product_name;
  const std::string running = app.context().version;

  auto found = updater.check();
  if (!found) return done(clear_busy(*up, platform::Error{"network", found.error().message}));
  if (!found.value()) {
    // A start-up check that finds nothing new ends without a dialog.
    if (interactive) platform::show_message_dialog(no_update_dialog(product, running), nullptr);
    return done(clear_busy(*up, std::string("current")));
  }
  const platform::Release release = std::move(*found.value());

  // Waits for the person's answer; a dialog that cannot be shown is a no.
  const bool accepted = platform::await_on_main(
      "update dialog", false, [dialog = update_available_dialog(product, release.version_text, running)](auto reply) {
        platform::show_message_dialog(dialog, std::move(reply));
      });
  if (!accepted) return done(clear_busy(*up, std::string("declined")));

  if (auto installed = updater.download_and_install(release); !installed)
    return done(clear_busy(*up, platform::Error{"install", installed.error().message}));

  // Installed: the program starts again; the check never finishes, so its answer is kept
  // unanswered until the process is replaced.
  platform::run_or_post([&app, program = updater.installed().program, done = std::move(done)]() mutable {
    // Static, so the callback outlives this lambda. The busy flag stays set as well: a check
    // requested while the restart is under way gets "busy".
    static std::optional<CheckDone> unanswered;
    unanswered = std::move(done);
    app.restart(program);
  });
}

}  // namespace

platform::MessageDialogOptions no_update_dialog(const std::string& product, const std::string& running) {
  return {"No update", product + " " + running + " is the newest version.", {}};
}

platform::MessageDialogOptions update_available_dialog(const std::string& product, const std::string& version,
                                                       const std::string& running) {
  using Role = platform::MessageButton::Role;
  return {"Update available",
          product + " " + version + " is available (you have " + running + ").\n\nInstall it now? " + product +
              " closes and opens again; save your work first.",
          {{"Install now", Role::Accept}, {"Not now", Role::Cancel}}};
}

void check_for_update(platform::App& app, bool interactive, CheckDone done) {
  auto up = app.state<Updates>();
  if (!up->feed) return done(std::string("off"));
  const UpdateConfig feed = *up->feed;
  {
    // Test and set share one lock, so two callers cannot both pass. The block ends before the
    // setup below because clear_busy locks the same mutex, which is not recursive.
    std::lock_guard lock(up->busy_mutex);
    if (up->busy) return done(std::string("busy"));
    up->busy = true;
  }
  auto url = platform::parse_web_url(feed.endpoint);
  if (!url) return done(clear_busy(*up, platform::Error{"bad feed address"}));
  platform::Updater::Builder builder(app.context());
  builder.pubkey(feed.pubkey);
  if (auto set = builder.endpoints({*url}); !set) return done(clear_busy(*up, platform::Error{set.error()}));
  auto updater = builder.build();
  if (!updater) return done(clear_busy(*up, platform::Error{updater.error()}));

  // The task shares ownership of the state but only refers to app, which must outlive it.
  // check_and_install receives a copy of done, which leaves this one for the fallback.
  app.runtime().spawn_blocking([&app, up, updater = std::move(updater.value()), interactive,
                                done = std::move(done)]() mutable {
    // An unforeseen failure still answers the call and frees the next check.
    if (!platform::guarded("update check", [&] { check_and_install(app, up, std::move(updater), interactive, done); }))
      done(clear_busy(*up, platform::Error{"the update check failed"}));
  });
}

void startup_update_check(platform::App& app) {
  app.runtime().spawn_blocking([&app] {
    // The flag is not yet taken during the wait: a check requested at second 10 proceeds, and if
    // it still runs at second 30, this one ends as "busy".
    std::this_thread::sleep_for(kStartupDelay);
    check_for_update(app, false, [](Outcome) {});
  });
}

void ox_updates_check(const platform::IpcResponder& reply, platform::App& app) {
  // reply is captured by value, as the outcome can arrive after this function has returned.
  check_for_update(app, true, [reply](Outcome outcome) {
    if (outcome)
      reply.json(outcome.value());
    else
      reply.error(outcome.error());
  });
}

}  // namespace updates
