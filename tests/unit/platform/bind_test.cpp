/*
 * Runs small commands through platform::bound, which reads their typed parameters out of an
 * IpcCall's payload. Each table row names a bound command and a payload, and call_of wraps that
 * payload in a call whose responder stores answers in the global seen, where the commands also
 * leave their text. The loop clears seen before each row, then compares either the error text or
 * the command's own text with the row's result.
 */
#include "platform/bind.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using platform::Arg;
using platform::IpcAnswer;
using platform::IpcCall;
using platform::IpcResponder;

// What the commands below saw, and what the calls answered.
struct Seen {
  int runs = 0;
  std::string text;
  std::vector<IpcAnswer> answers;
};
// Global because the commands are plain functions passed as template arguments and cannot capture
// a test's locals.
Seen seen;

// A std::string payload is an exact match for the variant's string alternative, so it arrives as
// bytes and is not turned into a JSON string.
IpcCall call_of(std::string command, std::variant<json, std::string, platform::IncomingBody> payload,
                std::string label = "main") {
  return IpcCall{std::move(command),
                 std::move(payload),
                 {{"x-ox-path", "/a"}},
                 std::move(label),
                 nullptr,
                 IpcResponder([](IpcAnswer a) { seen.answers.push_back(std::move(a)); })};
}

void two_args(const IpcResponder& reply, Arg<"on", bool> on, Arg<"path", std::string> path, platform::Caller caller) {
  ++seen.runs;
  seen.text = std::string(*on ? "on " : "off ") + *path + " from " + caller.label;
  reply.json(nullptr);
}

// The first star unwraps the Arg, the second the optional inside it. `none` stands for an absent
// member and for a null one alike.
void optional_arg(const IpcResponder& reply, Arg<"missing", std::optional<bool>> missing,
                  Arg<"answer", std::optional<json>> answer) {
  ++seen.runs;
  seen.text =
      (*missing ? (**missing ? "true" : "false") : "none") + std::string(" ") + (*answer ? (*answer)->dump() : "none");
  reply.json(nullptr);
}

struct Pair {
  std::string a;
  bool b = false;
  static platform::Result<Pair> read(const json& v) {
    namespace args = platform::args;
    // The order here is also the order of elements when the value is an array: `["x",true]` gives
    // a = x and b = true. b is not required and keeps its false when left out, as with
    // `{"a":"y"}`.
    static constexpr args::Member<Pair> kMembers[] = {args::member<&Pair::a, args::to_string>("a", args::kRequired),
                                                      args::member<&Pair::b, args::to_bool>("b")};
    return args::read_struct(v, "Pair", kMembers);
  }
};

void structured(const IpcResponder& reply, Arg<"pair", Pair> pair) {
  ++seen.runs;
  seen.text = pair->a + (pair->b ? "+" : "-");
  reply.json(nullptr);
}

// Takes the call itself, so no key is read and both payload forms get through; bytes() tests false
// for a JSON one. The header is present because call_of puts it in every call.
void whole_call(IpcCall& call) {
  ++seen.runs;
  seen.text = *call.header("x-ox-path") + " " + (call.bytes() ? *call.bytes() : "(json)");
  call.responder.json(nullptr);
}

struct Case {
  void (*run)(IpcCall&);
  std::string command;
  std::string payload;  // JSON text, or bytes after "bytes:"
  std::string result;   // what the command saw, or the error text when it did not run
};

TEST(Bind, ArgumentsAreReadInParameterOrderBeforeTheCommandRuns) {
  using platform::bound;
  const Case cases[] = {
      {bound<two_args>, "ox_a", R"({"on":true,"path":"/p"})", "on /p from main"},
      {bound<two_args>, "ox_a", R"({"path":"/p","on":false,"x":1})", "off /p from main"},
      // The first argument's failure wins, whatever the order of the members.
      {bound<two_args>, "ox_a", R"({"path":5,"on":"x"})",
       "invalid args `on` for command `ox_a`: invalid type: string \"x\", expected a boolean"},
      {bound<two_args>, "ox_a", R"({"on":true,"path":5})",
       "invalid args `path` for command `ox_a`: invalid type: integer `5`, expected a string"},
      {bound<two_args>, "ox_a", R"({})", "invalid args `on` for command `ox_a`: command ox_a missing required key on"},
      {bound<two_args>, "ox_a", "bytes:{\"on\":true}",
       "invalid args `on` for command `ox_a`: command ox_a expected a value for key on but the IPC call used a bytes "
       "payload"},
      {bound<optional_arg>, "ox_o", R"({})", "none none"},
      {bound<optional_arg>, "ox_o", R"({"missing":null,"answer":null})", "none none"},
      {bound<optional_arg>, "ox_o", R"({"missing":true,"answer":{"k":[1]}})", "true {\"k\":[1]}"},
      {bound<optional_arg>, "ox_o", R"({"missing":1})",
       "invalid args `missing` for command `ox_o`: invalid type: integer `1`, expected a boolean"},
      {bound<structured>, "ox_s", R"({"pair":["x",true]})", "x+"},
      {bound<structured>, "ox_s", R"({"pair":{"a":"y"}})", "y-"},
      {bound<structured>, "ox_s", R"({"pair":{"b":true}})",
       "invalid args `pair` for command `ox_s`: missing field `a`"},
      {bound<whole_call>, "ox_w", "bytes:\x01\x02", "/a \x01\x02"},
      {bound<whole_call>, "ox_w", R"({"path":1})", "/a (json)"},
  };
  for (const auto& c : cases) {
    seen = {};
    auto call = c.payload.starts_with("bytes:") ? call_of(c.command, c.payload.substr(6))
                                                : call_of(c.command, json::parse(c.payload));
    c.run(call);
    // Has to stop the test on failure, since front() needs at least one answer.
    ASSERT_EQ(seen.answers.size(), 1u) << c.payload;
    const IpcAnswer& answer = seen.answers.front();
    if (answer.kind == IpcAnswer::Kind::Error) {
      // With `{"on":true,"path":5}` the first argument reads well and the second fails, yet the
      // count stays 0: the body starts only after both are read.
      EXPECT_EQ(seen.runs, 0) << c.payload;
      EXPECT_EQ(answer.text, c.result) << c.payload;
    } else {
      EXPECT_EQ(seen.runs, 1) << c.payload;
      EXPECT_EQ(seen.text, c.result) << c.payload;
    }
  }
}

}  // namespace
