/*
 * Checks how named arguments are read out of a call's payload and the text of the errors when that
 * fails. A test builds a call from JSON text or raw bytes and passes it to required() or
 * optional() with a member name and a reader such as to_bool, which accepts or refuses the value
 * found. The two differ on an absent or null member: required() fails, optional() gives no value.
 * Both fail on a value of the wrong type and on a bytes payload. Most texts are compared whole, so
 * a change of wording shows up here.
 */
#include "platform/args.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using platform::IpcCall;
namespace args = platform::args;

// A responder whose answers go nowhere: no test here answers through it.
const platform::IpcResponder& idle_responder() {
  // Shared by the calls built below; each call takes its own copy.
  static const platform::IpcResponder responder(platform::IpcSink([](platform::IpcAnswer) {}));
  return responder;
}

// The payload is parsed from text, as the IPC layer does, so numbers get the parser's types.
IpcCall json_call(std::string command, const std::string& payload_text) {
  // json::parse throws on malformed text, so a mistyped payload fails its test at once instead of
  // passing for a missing key.
  return IpcCall{
      std::move(command), json::parse(payload_text), {}, "main", nullptr, platform::IpcResponder(idle_responder())};
}

IpcCall bytes_call(std::string command, std::string bytes) {
  // The type of the second member picks the kind of payload: a std::string makes it bytes, a json
  // value makes it JSON.
  return IpcCall{std::move(command), std::move(bytes), {}, "main", nullptr, platform::IpcResponder(idle_responder())};
}

// Each expected message is this prefix followed by the cause. For `on` given as 1 it reads:
// invalid args `on` for command `ox_set_fullscreen`: invalid type: integer `1`, expected a
// boolean.
std::string prefix(const std::string& name, const std::string& command) {
  return "invalid args `" + name + "` for command `" + command + "`: ";
}

struct FailCase {
  std::string payload;
  // The part of the message after prefix().
  std::string cause;
};

TEST(ArgsRequired, BooleanFailures) {
  // Nothing is converted: 1 and "true" are refused as booleans. A null member counts as present
  // here, so it fails for its type and not as a missing key.
  const FailCase cases[] = {
      {R"({})", "command ox_set_fullscreen missing required key on"},
      {R"({"On":true})", "command ox_set_fullscreen missing required key on"},  // names match exactly
      {R"({"on":"x"})", "invalid type: string \"x\", expected a boolean"},
      {R"({"on":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"on":null})", "invalid type: null, expected a boolean"},
      {R"({"on":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"on":-1})", "invalid type: integer `-1`, expected a boolean"},
      {R"({"on":1.5})", "invalid type: floating point `1.5`, expected a boolean"},
      {R"({"on":[true]})", "invalid type: sequence, expected a boolean"},
      {R"({"on":{"on":true}})", "invalid type: map, expected a boolean"},
      // A payload that is not an object has no members.
      {R"([true])", "command ox_set_fullscreen missing required key on"},
      {R"("on")", "command ox_set_fullscreen missing required key on"},
      {R"(null)", "command ox_set_fullscreen missing required key on"},
      {R"(7)", "command ox_set_fullscreen missing required key on"},
  };
  for (const auto& c : cases) {
    const auto r = args::required(json_call("ox_set_fullscreen", c.payload), "on", args::to_bool);
    // The assertion comes first because error() has a meaning only on a failed result; a value
    // here ends the test.
    ASSERT_FALSE(r.ok()) << c.payload;
    EXPECT_EQ(r.error().message, prefix("on", "ox_set_fullscreen") + c.cause) << c.payload;
  }
}

TEST(ArgsRequired, BooleanValuesAndExtraMembers) {
  auto on = args::required(json_call("ox_set_fullscreen", R"({"on":true})"), "on", args::to_bool);
  ASSERT_TRUE(on.ok());
  EXPECT_TRUE(on.value());
  // A false value must still be a success, so ok() and value() are checked apart. The members
  // around it are ignored.
  auto off =
      args::required(json_call("ox_set_fullscreen", R"({"extra":"x","on":false,"zz":[1]})"), "on", args::to_bool);
  ASSERT_TRUE(off.ok()) << off.error().message;
  EXPECT_FALSE(off.value());
}

TEST(ArgsRequired, StringFailuresAndQuoting) {
  // The quoted number keeps its kind: 2.0 is shown as `2.0`, not `2`, so the text agrees with the
  // words "floating point".
  const FailCase cases[] = {
      {R"({})", "command ox_stat missing required key path"},
      {R"({"path":null})", "invalid type: null, expected a string"},
      {R"({"path":5})", "invalid type: integer `5`, expected a string"},
      {R"({"path":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"path":-2.5})", "invalid type: floating point `-2.5`, expected a string"},
      {R"({"path":2.0})", "invalid type: floating point `2.0`, expected a string"},
      {R"({"path":["/a"]})", "invalid type: sequence, expected a string"},
      {R"({"path":{}})", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    const auto r = args::required(json_call("ox_stat", c.payload), "path", args::to_string);
    ASSERT_FALSE(r.ok()) << c.payload;
    EXPECT_EQ(r.error().message, prefix("path", "ox_stat") + c.cause) << c.payload;
  }
  // A found string is quoted with backslash escapes, so the text stays on one line.
  const auto quoted = args::required(json_call("ox_set_fullscreen", R"({"on":"a\"b\\c\nd\te"})"), "on", args::to_bool);
  ASSERT_FALSE(quoted.ok());
  // The parser has already decoded the payload's escapes into a real line feed and tab; the
  // message escapes them again, which is why the quoted part looks just like the payload text.
  EXPECT_EQ(quoted.error().message,
            prefix("on", "ox_set_fullscreen") + R"(invalid type: string "a\"b\\c\nd\te", expected a boolean)");
}

TEST(ArgsRequired, StringValuesComeThroughUnchanged) {
  // The empty string is a value, not an absent one. The other texts hold a space, a quotation
  // mark, a backslash and a two-byte character.
  for (const std::string text : {"", "/home/u/a b.dxf", "/a\"b\\c", "/caf\xC3\xA9"}) {
    // dump() escapes the text and json_call() parses it again, so the reader sees what a page's
    // JSON would give. The call is a temporary that is gone by the next line, so the result must
    // hold its own string.
    const auto r =
        args::required(json_call("ox_stat", json{{"path", text}, {"other", 1}}.dump()), "path", args::to_string);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value(), text);
  }
}

TEST(ArgsRequired, UnsignedFailures) {
  // A negative integer is of the right type but out of range, so it says "invalid value"; the rest
  // say "invalid type". The parser makes a float of any number written with a fraction or
  // exponent, so 3.0 and 1e3 are refused although they are whole: 1e3 is reported as `1000.0`.
  const FailCase cases[] = {
      {R"({"id":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":-9223372036854775808})", "invalid value: integer `-9223372036854775808`, expected u64"},
      {R"({"id":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":3.0})", "invalid type: floating point `3.0`, expected u64"},  // integral, still a float
      {R"({"id":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"id":"5"})", "invalid type: string \"5\", expected u64"},
      {R"({"id":null})", "invalid type: null, expected u64"},
      {R"({"id":false})", "invalid type: boolean `false`, expected u64"},
      {R"({"id":[1]})", "invalid type: sequence, expected u64"},
      {R"({"id":{"id":1}})", "invalid type: map, expected u64"},
      {R"({"ID":1})", "command ox_control_reply missing required key id"},
  };
  for (const auto& c : cases) {
    const auto r = args::required(json_call("ox_control_reply", c.payload), "id", args::to_u64);
    ASSERT_FALSE(r.ok()) << c.payload;
    EXPECT_EQ(r.error().message, prefix("id", "ox_control_reply") + c.cause) << c.payload;
  }
  // Beyond u64 the parser gives a float; its digits are the reader's business, the kind is not.
  const auto big = args::required(json_call("ox_control_reply", R"({"id":18446744073709551616})"), "id", args::to_u64);
  ASSERT_FALSE(big.ok());
  // Only the two ends of the message are compared, which leaves the digits between the backquotes
  // open.
  EXPECT_TRUE(big.error().message.starts_with(prefix("id", "ox_control_reply") + "invalid type: floating point `"))
      << big.error().message;
  EXPECT_TRUE(big.error().message.ends_with("`, expected u64")) << big.error().message;
}

TEST(ArgsRequired, UnsignedRange) {
  struct Case {
    std::string payload;
    std::uint64_t value;
  };
  // The third value is the highest a signed 64-bit integer holds and the last is the highest u64.
  // Reading through a signed type would pass the third and break the last.
  const Case cases[] = {
      {R"({"id":0})", 0},
      {R"({"id":42})", 42},
      {R"({"id":9223372036854775807})", 9223372036854775807ull},
      {R"({"id":18446744073709551615})", std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) {
    const auto r = args::required(json_call("ox_control_reply", c.payload), "id", args::to_u64);
    ASSERT_TRUE(r.ok()) << c.payload << ": " << r.error().message;
    EXPECT_EQ(r.value(), c.value);
  }
  // A signed integer built in code (not parsed) reads the same when it is not negative.
  EXPECT_EQ(args::to_u64(json(std::int64_t{7})).value(), 7u);
}

TEST(ArgsRequired, BytesPayloadFailsEveryNamedArgument) {
  // The second payload is valid JSON with a `path` member, yet it fails like the others: bytes are
  // never parsed in search of arguments.
  for (const std::string& bytes : {std::string(), std::string("{\"path\":\"/a\"}"), std::string("\0\xff", 2)}) {
    const auto call = bytes_call("ox_read_file", bytes);
    const auto r = args::required(call, "path", args::to_string);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message,
              prefix("path", "ox_read_file") +
                  "command ox_read_file expected a value for key path but the IPC call used a bytes payload");
    // A bytes payload is an error for an optional argument too, not a case of absence, so a caller
    // cannot mistake it for "not given".
    const auto o = args::optional(call, "missing", args::to_bool);
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error().message,
              prefix("missing", "ox_read_file") +
                  "command ox_read_file expected a value for key missing but the IPC call used a bytes payload");
  }
}

TEST(ArgsOptional, AbsentOrNullIsNone) {
  // These cover no such member, a null member, another member only, and two payloads that are not
  // objects.
  for (const std::string payload : {R"({})", R"({"missing":null})", R"({"other":true})", R"([true])", R"(null)"}) {
    const auto r = args::optional(json_call("ox_control_reply", payload), "missing", args::to_bool);
    ASSERT_TRUE(r.ok()) << payload << ": " << r.error().message;
    EXPECT_FALSE(r.value().has_value()) << payload;
  }
  const auto set =
      args::optional(json_call("ox_control_reply", R"({"id":1,"missing":true})"), "missing", args::to_bool);
  ASSERT_TRUE(set.ok());
  // Comparing with an optional that holds true checks both that a value is there and what it is.
  EXPECT_EQ(set.value(), std::optional<bool>(true));
}

TEST(ArgsOptional, PresentValueOfWrongTypeFails) {
  // Only null stands for "not given". Zero, an empty array and an empty object are values of the
  // wrong type and fail with the same texts as in required().
  const FailCase cases[] = {
      {R"({"missing":"x"})", "invalid type: string \"x\", expected a boolean"},
      {R"({"missing":0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"missing":[]})", "invalid type: sequence, expected a boolean"},
      {R"({"missing":{}})", "invalid type: map, expected a boolean"},
  };
  for (const auto& c : cases) {
    const auto r = args::optional(json_call("ox_control_reply", c.payload), "missing", args::to_bool);
    ASSERT_FALSE(r.ok()) << c.payload;
    EXPECT_EQ(r.error().message, prefix("missing", "ox_control_reply") + c.cause);
  }
}

TEST(ArgsFind, PointsIntoThePayload) {
  // The call is kept in a variable because find() hands back a pointer into its payload, which is
  // valid only as long as the call lives.
  const auto call = json_call("ox_stat", R"({"path":"/a","n":1})");
  const auto found = args::find(call, "path");
  EXPECT_FALSE(found.error.has_value());
  ASSERT_NE(found.value, nullptr);
  // The addresses are compared, not the contents; an equal copy would fail.
  EXPECT_EQ(found.value, &call.json()->at("path"));  // no copy of the value

  // "pat" is the beginning of an existing name, so a match must cover the whole name. Absence
  // gives a null pointer and no error, which lets required() and optional() treat it differently.
  const auto absent = args::find(call, "pat");
  EXPECT_EQ(absent.value, nullptr);
  EXPECT_FALSE(absent.error.has_value());

  // The call dies at the end of this statement, so a found pointer would dangle; here the pointer
  // is null, as members inside an array's elements are not searched.
  const auto in_array = args::find(json_call("ox_stat", R"([{"path":"/a"}])"), "path");
  EXPECT_EQ(in_array.value, nullptr);
  EXPECT_FALSE(in_array.error.has_value());

  // A null pointer alone does not tell absence from failure; the error has to be looked at as
  // well.
  const auto bytes = args::find(bytes_call("ox_stat", "x"), "path");
  EXPECT_EQ(bytes.value, nullptr);
  EXPECT_TRUE(bytes.error.has_value());
}

TEST(ArgsFailure, Wording) {
  // The cause is appended as given, after the argument and command names.
  EXPECT_EQ(args::failure(json_call("ox_stat", "{}"), "path", "why"), "invalid args `path` for command `ox_stat`: why");
}

}  // namespace
