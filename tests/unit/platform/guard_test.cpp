// Exceptions stop at the C edge: they are reported, the process goes on, and a call whose
// handler failed is still answered.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/guard.h"
#include "platform/ipc.h"
#include "platform/main_thread.h"
#include "platform/runtime.h"
#include "platform/scheme.h"
#include "platform/thread.h"

namespace {

using namespace std::chrono_literals;

TEST(Guard, ReportsWhatWasThrownAndGoesOn) {
  struct Case {
    const char* what;
    std::function<void()> body;
    bool returns;
    std::string report;
  };
  const Case cases[] = {
      {"returns", [] {}, true, ""},
      {"std::exception", [] { throw std::runtime_error("disk on fire"); }, false, "place: disk on fire\n"},
      {"a value of another type", [] { throw 42; }, false, "place: an exception of unknown type\n"},
  };
  for (const auto& c : cases) {
    // gtest allows one stderr capture at a time, so each row ends its own before the next begins.
    testing::internal::CaptureStderr();
    const bool returned = platform::guarded("place", c.body);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report) << c.what;
    EXPECT_EQ(returned, c.returns) << c.what;
  }
  // The lambda needs its written return type: a body that only throws would be deduced as void,
  // which does not fit the int fallback.
  EXPECT_EQ(platform::guarded_or("place", -1, []() -> int { throw std::logic_error("x"); }), -1);
  EXPECT_EQ(platform::guarded_or("place", -1, [] { return 7; }), 7);
}

// The first answer, delivered to the test instead of to the engine or the page: a scheme
// request's (Answer = SchemeAnswer) or a page call's (IpcAnswer, whose sink keeps to the first
// answer itself, as the page's does). The promise is shared, so an answer still being handed
// over never outlives it.
template <class Answer>
struct Answers {
  // Declared before the future, which is initialized from it.
  std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future = promise->get_future();
  auto deliver() {
    // A once_flag can be neither copied nor moved, so it sits behind a shared_ptr and copies of
    // the sink share it. Without it a second answer would make set_value throw. Each deliver()
    // call makes a new flag, so call it once per Answers.
    return [p = promise, once = std::make_shared<std::once_flag>()](Answer a) {
      std::call_once(*once, [&] { p->set_value(std::move(a)); });
    };
  }
  // get() uses the future up, so an Answers can be waited on once.
  Answer wait() {
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << "never answered";
    return future.get();
  }
};
using SchemeAnswers = Answers<platform::SchemeAnswer>;
using CallAnswers = Answers<platform::IpcAnswer>;

platform::IpcCall call_of(const std::string& command, CallAnswers& answers) {
  return platform::IpcCall{
      command, nlohmann::json::object(), {}, "main", nullptr, platform::IpcResponder(platform::IpcSink(answers.deliver()))};
}

TEST(Guard, CallsAreAnsweredWhenTheirHandlerThrowsOrLeavesThem) {
  struct Case {
    const char* what;
    // Returning false means the handler did not take the command, which is answered as not found;
    // a throw is answered as failed.
    platform::InvokeHandler handler;
    platform::IpcAnswer::Kind kind;
    std::string text;
  };
  using Kind = platform::IpcAnswer::Kind;
  const Case cases[] = {
      {"throws", [](platform::IpcCall&) -> bool { throw std::runtime_error("boom"); }, Kind::Error,
       "Command ox_x failed"},
      {"throws a value", [](platform::IpcCall&) -> bool { throw 1; }, Kind::Error, "Command ox_x failed"},
      {"not taken", [](platform::IpcCall&) { return false; }, Kind::Error, "Command ox_x not found"},
      {"answers, then throws",
       [](platform::IpcCall& call) -> bool {
         // This answer comes first and stands: the error that follows the throw does not replace
         // it.
         call.responder.json(true);
         throw std::runtime_error("late");
       },
       Kind::Json, "true"},
      {"moves the call away, then throws",
       [](platform::IpcCall& call) -> bool {
         // `taken` is destroyed while the exception unwinds, and the caller's call has been moved
         // from, yet the answer must still come and still name ox_x.
         platform::IpcCall taken = std::move(call);
         throw std::runtime_error("after the move");
       },
       Kind::Error, "Command ox_x failed"},
  };
  for (const auto& c : cases) {
    CallAnswers answers;
    auto call = call_of("ox_x", answers);
    // Keeps the handlers' reports out of the test output; their text is not checked here.
    testing::internal::CaptureStderr();
    platform::ipc::run_call(c.handler, call);
    testing::internal::GetCapturedStderr();
    const auto answer = answers.wait();
    EXPECT_EQ(answer.kind, c.kind) << c.what;
    EXPECT_EQ(answer.text, c.text) << c.what;
  }
}

TEST(Guard, TaskBodiesThatThrowFailTheirCall) {
  // Declared before the two Answers and so destroyed after them. A worker may still be inside a
  // sink at that point, which the shared promise allows.
  platform::Runtime runtime(2);
  CallAnswers failed;
  SchemeAnswers next;
  auto call = call_of("ox_task", failed);
  testing::internal::CaptureStderr();
  // The task holds its own copy of the call, and is mutable because run_guarded takes the call by
  // non-const reference.
  runtime.spawn([call]() mutable {
    platform::ipc::run_guarded(call, [](platform::IpcCall&) { throw std::runtime_error("task broke"); });
  });
  // Waiting here means the first task has already failed before the next one is queued.
  EXPECT_EQ(failed.wait().text, "Command ox_task failed");
  // The worker lives on and runs the next task.
  runtime.spawn([responder = platform::Responder(next.deliver())] { responder.respond({204, {}, {}}); });
  EXPECT_EQ(next.wait().status, 204);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("command: task broke"), std::string::npos);
}

TEST(Guard, ThreadsAndPoolJobsThatThrowStillAnswer500) {
  // A responder the failed body held is dropped with it: the request is answered 500.
  SchemeAnswers thread_answer, job_answer;
  testing::internal::CaptureStderr();
  // The body never uses the responder; capturing it makes the closure its owner, so it goes away
  // with the closure.
  ASSERT_TRUE(
      platform::spawn_detached("test-thrower", 256 * 1024, [responder = platform::Responder(thread_answer.deliver())] { throw 3; }));
  EXPECT_EQ(thread_answer.wait().status, 500);
  platform::Runtime runtime(1);
  runtime.spawn_blocking([responder = platform::Responder(job_answer.deliver())] { throw std::bad_alloc(); });
  EXPECT_EQ(job_answer.wait().status, 500);
  const std::string report = testing::internal::GetCapturedStderr();
  // Searched for piecewise because the reports come from two threads. The thread's is headed by
  // the name it was spawned with, the pool job's by `task`.
  EXPECT_NE(report.find("test-thrower: an exception of unknown type"), std::string::npos) << report;
  EXPECT_NE(report.find("task: std::bad_alloc"), std::string::npos) << report;
}

TEST(Guard, MainLoopTasksThatThrowLeaveTheLoopRunning) {
  platform::mark_main_thread();
  int ran = 0;
  testing::internal::CaptureStderr();
  // Posted ahead of the counting task, so that ran reaching 1 shows the loop got past the throw.
  platform::post([] { throw std::runtime_error("idle broke"); });
  platform::post([&ran] { ++ran; });
  // Drives the default main context by hand. FALSE keeps an iteration from blocking when nothing
  // is pending, and the bound of 100 ends the test even if the second task never runs.
  for (int i = 0; i < 100 && ran == 0; ++i) g_main_context_iteration(nullptr, FALSE);
  // Compared whole, so a task reported twice would fail too.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "main-loop task: idle broke\n");
  EXPECT_EQ(ran, 1);
}

}  // namespace
