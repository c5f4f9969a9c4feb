/*
 * Checks the rules that decide whether a control request is let in and how its messages are read,
 * relayed and answered. The tests follow a request's parts: session name, host, content type,
 * bearer token, then the message text, the script that hands it to the page and the error code of
 * the answer. The functions are called directly with plain values, so no server or page runs. The
 * last two tests cover the encodings and the random tokens and session ids.
 */
#include "control/rules.h"

#include <gtest/gtest.h>

#include <set>

#include "control/random.h"

namespace {

using namespace control;
using nlohmann::json;

// The name is cut to 64 characters before unwanted ones are dropped, so the result can be shorter
// than 64 although more good characters follow: 60 stars and "abcdef" leave "abcd". Characters are
// counted, not bytes; the two-byte letter uses up one place and 63 of the 70 z remain.
TEST(ControlRules, SanitizeSessionName) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a b/c", "abc"},
      {"***", ""},
      {"", ""},
      {"Agent_1-x", "Agent_1-x"},
      {std::string(100, 'x'), std::string(64, 'x')},
      {std::string(63, 'a') + "**b", std::string(63, 'a')},  // 64 taken before filtering
      {std::string(60, '*') + "abcdef", "abcd"},
      {"\xc3\xa9" + std::string(70, 'z'), std::string(63, 'z')},  // one character of two bytes
      {"tab\there", "tabhere"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_session_name(c.in), c.out) << c.in;
  // The default name stands in only for a missing one. An empty name stays empty, and this step
  // filters nothing: "x y" keeps its space.
  EXPECT_EQ(control_session_name(std::nullopt), "control");
  EXPECT_EQ(control_session_name(std::string("")), "");
  EXPECT_EQ(control_session_name(std::string("x y")), "x y");
}

// The session with the earliest time is chosen, whatever its place in the table; an empty table
// gives no name.
TEST(ControlRules, OldestSession) {
  const auto t0 = Clock::now();
  using std::chrono::seconds;
  EXPECT_EQ(oldest_session({}), std::nullopt);
  EXPECT_EQ(oldest_session({{"b", t0}}), "b");
  EXPECT_EQ(oldest_session({{"a", t0 + seconds(2)}, {"b", t0}, {"c", t0 + seconds(1)}}), "b");
  // A tie: the first in the table's order.
  EXPECT_EQ(oldest_session({{"x", t0 + seconds(1)}, {"m", t0}, {"k", t0}}), "k");
  EXPECT_EQ(oldest_session({{"control:control", t0}, {"ff", t0 + seconds(1)}}), "control:control");
}

// The whole header is compared with the two accepted names and the port, ignoring letter case
// only. A missing port, a leading zero in it, a trailing dot or a space is enough for refusal, and
// so is the IPv6 loopback address.
TEST(ControlRules, Host) {
  const struct {
    const char* host;
    bool ok;
  } cases[] = {
      {"127.0.0.1:47615", true},   {"localhost:47615", true},   {"LOCALHOST:47615", true},
      {"LocalHost:47615", true},   {"127.0.0.1", false},        {"localhost", false},
      {"[::1]:47615", false},      {"127.0.0.1:47616", false},  {"127.0.0.1:047615", false},
      {"localhost.:47615", false}, {"127.0.0.1:47615.", false}, {"", false},
      {" 127.0.0.1:47615", false}, {"127.0.0.2:47615", false},  {"example.com:47615", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_allowed(c.host, 47615), c.ok) << c.host;
  // The port comes from the caller, so a server on another port accepts that port.
  EXPECT_TRUE(host_allowed("localhost:47634", 47634));
}

// What counts is the type before any semicolon, in any letter case. Space after it is tolerated,
// space before it is not, and a longer name such as application/jsonx does not pass as a prefix
// match.
TEST(ControlRules, ContentType) {
  const struct {
    const char* type;
    bool ok;
  } cases[] = {
      {"application/json", true},
      {"APPLICATION/JSON", true},
      {"application/json; charset=utf-8", true},
      {"Application/Json;charset=UTF-8", true},
      {"application/json ", true},
      {"application/json;", true},
      {"application/json-rpc", false},
      {"application/jsonx", false},
      {"application/jso", false},
      {"text/json", false},
      {" application/json", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_allowed(c.type), c.ok) << c.type;
}

TEST(ControlRules, Bearer) {
  const std::string token = "abcDEF-_0123456789abcdefghijklmnopqrstuvwxy";
  const struct {
    std::optional<std::string> header;
    bool ok;
  } cases[] = {
      {"Bearer " + token, true},
      {"bearer " + token, false},
      {"BEARER " + token, false},
      {"Bearer  " + token, false},
      {"Bearer " + token + " ", false},
      {"Bearer " + token.substr(1), false},
      {"Bearer " + token + "x", false},
      {"Bearer", false},
      {"Bearer ", false},
      {"Basic " + token, false},
      {token, false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Two steps as in a request: take the text after "Bearer ", then compare it with the stored
    // token. The scheme is case-sensitive, and further spaces stay part of the candidate, so they
    // make the comparison fail.
    auto candidate = bearer_candidate(c.header);
    EXPECT_EQ(candidate && token_matches(token, *candidate), c.ok) << c.header.value_or("(none)");
  }
  // With nothing after the space the candidate is empty, not absent; it is the comparison that has
  // to turn it down.
  EXPECT_EQ(bearer_candidate(std::string("Bearer ")), std::optional<std::string_view>(""));
  // An empty stored token lets nothing pass, not even an empty candidate.
  EXPECT_FALSE(token_matches("", ""));
  EXPECT_FALSE(token_matches("", "x"));
  EXPECT_TRUE(token_matches("x", "x"));
  EXPECT_FALSE(token_matches("xy", "xz"));
}

// Members come out in alphabetical order because the JSON library keeps objects sorted, and this
// also reorders an id that is itself an object. The id may be any JSON value and is handed back
// with its type.
TEST(ControlRules, RpcError) {
  EXPECT_EQ(compact_json(rpc_error(nullptr, -32000, "Not found")),
            R"({"error":{"code":-32000,"message":"Not found"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(compact_json(rpc_error("a\"b", -32603, "Internal error")),
            R"({"error":{"code":-32603,"message":"Internal error"},"id":"a\"b","jsonrpc":"2.0"})");
  EXPECT_EQ(compact_json(rpc_error(json::parse(R"({"z":1,"a":[2]})"), -32600, "Invalid request")),
            R"({"error":{"code":-32600,"message":"Invalid request"},"id":{"a":[2],"z":1},"jsonrpc":"2.0"})");
  const std::string unauthorized = "A valid token is needed (Authorization: Bearer \u2026)";
  // The size is in bytes: 48 ASCII characters and three bytes for the ellipsis in UTF-8.
  EXPECT_EQ(unauthorized.size(), 51u);
}

// A code is read only from an integer in the error object of a top-level object, and only if it
// fits a signed 64-bit number. 9223372036854775807 is the largest that does; 18446744073709551615
// gives no code instead of wrapping to -1. A value written as -32002.0 is not an integer here.
TEST(ControlRules, AnswerErrorCode) {
  const struct {
    const char* answer;
    std::optional<std::int64_t> code;
  } cases[] = {
      {R"({"error":{"code":-32002}})", -32002},
      {R"({"error":{"code":7}})", 7},
      {R"({"error":{"code":-32002.0}})", std::nullopt},
      {R"({"error":{"code":-32002.5}})", std::nullopt},
      {R"({"error":{"code":"-32002"}})", std::nullopt},
      {R"({"error":{"code":18446744073709551615}})", std::nullopt},
      {R"({"error":{"code":9223372036854775807}})", 9223372036854775807},
      {R"({"error":-32002})", std::nullopt},
      {R"({"result":{"code":-32002}})", std::nullopt},
      {R"([{"error":{"code":-32002}}])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_error_code(json::parse(c.answer)), c.code) << c.answer;
}

TEST(ControlRules, ParseMessage) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The nesting limit is exact: 128 levels pass and 129 do not.
  EXPECT_TRUE(parse_message(nested(128)));
  EXPECT_FALSE(parse_message(nested(129)));
  EXPECT_FALSE(parse_message(nested(100000)));  // refused, not a stack overflow
  EXPECT_TRUE(parse_message(" \n{\"a\":1}\t "));
  for (const char* bad : {"", " ", "{", "{} {}", "{\"a\":1,}", "\"\xff\"", "// x\n{}", "nul", "\xef\xbb\xbf{}"})
    EXPECT_FALSE(parse_message(bad)) << bad;
  EXPECT_EQ(*parse_message("\"s\""), "s");
  // Numbers beyond a double's range are JSON: read as infinities, which are written as null.
  const auto relayed = [](const char* body) { return compact_json(*parse_message(body)); };
  EXPECT_EQ(relayed("1e999"), "null");
  // Too large becomes null, too small becomes 0.0, and a zero with a huge exponent is still zero.
  EXPECT_EQ(relayed("[-1E+400,1e308,1e-999,0e999999999999999999999]"), "[null,1e+308,0.0,0.0]");
  // 123456789e301 is about 1.2e309 and so too large despite its modest exponent. The same kind of
  // text inside a string or a key is left alone, also after an escaped quote.
  EXPECT_EQ(relayed(R"({"a\"1e999":[123456789e301],"b":"1e999"})"), R"({"a\"1e999":[null],"b":"1e999"})");
  // Accepting oversized numbers must not loosen the grammar around them: leading zeros, second
  // exponents, trailing text and unclosed strings are still refused.
  for (const char* bad : {"1e999 x", "[1e999,]", "01e999", "1e999.5", "-1e999e1", "1e999true", "\"1e999", "{\"a\":1e999"})
    EXPECT_FALSE(parse_message(bad)) << bad;
}

TEST(ControlRules, RelayScript) {
  const auto message =
      json::parse(R"({"method":"tools/list","jsonrpc":"2.0","id":3,"params":{"b":1,"a":"\u00e9 \"q\""}})");
  // The message is encoded twice, first to JSON and then as a string literal of the script, hence
  // the doubled escapes. If the page has no handler, the script itself replies with missing:true
  // under the same id, so the request does not go without an answer.
  EXPECT_EQ(
      relay_script(1, message, "0123456789abcdef0123456789abcdef"),
      "window.__oxDesktopControl?window.__oxDesktopControl(1,"
      R"("{\"id\":3,\"jsonrpc\":\"2.0\",\"method\":\"tools/list\",\"params\":{\"a\":\"é \\\"q\\\"\",\"b\":1}}")"
      R"(,{id:"0123456789abcdef0123456789abcdef"}):window.__oxInvoke('ox_control_reply',{id:1,answer:null,missing:true}))");
  // The largest 64-bit id is written out in full digits, and a quote in the session id is escaped
  // so that it cannot end the literal early.
  EXPECT_EQ(relay_script(18446744073709551615u, json::object(), "control:a\"b"),
            "window.__oxDesktopControl?window.__oxDesktopControl(18446744073709551615,\"{}\",{id:\"control:a\\\"b\"}):"
            "window.__oxInvoke('ox_control_reply',{id:18446744073709551615,answer:null,missing:true})");
}

TEST(ControlRandom, Encodings) {
  // RFC 4648's test vectors in the URL-safe alphabet, without padding.
  const struct {
    std::string in, out;
  } cases[] = {{"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
               {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"}};
  // The last case covers the two characters that differ from plain base64: the bytes fb ff bf
  // split into the six-bit values 62, 63, 62, 63, giving "-_-_".
  for (const auto& c : cases) EXPECT_EQ(base64url(c.in), c.out) << c.in;
  // The explicit length keeps the leading zero byte; the result shows that small bytes keep both
  // digits.
  EXPECT_EQ(lower_hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

// 43 characters is the unpadded base64 length of 32 bytes, and 32 hexadecimal digits stand for 16
// bytes.
TEST(ControlRandom, TokenAndSessionAlphabets) {
  std::set<std::string> tokens, ids;
  for (int i = 0; i < 200; ++i) {
    const auto token = new_token();
    ASSERT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << token;
    const auto id = new_session_id();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    tokens.insert(token);
    ids.insert(id);
  }
  // A set drops duplicates, so a full 200 means that no value came up twice.
  EXPECT_EQ(tokens.size(), 200u);
  EXPECT_EQ(ids.size(), 200u);
}

}  // namespace
