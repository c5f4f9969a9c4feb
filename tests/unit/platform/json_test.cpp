// The one JSON reader and writer: one value form only, the limits, the rule on repeated members,
// numbers beyond a double told apart from text that is not JSON.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using platform::JsonFault;
using platform::JsonRules;

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonRead, GrammarOnly) {
  // What RFC 8259 allows reads to the library's own value of it.
  const std::string valid[] = {
      "1",
      " \t\r\n[1,\"a\",{\"b\":null},true,false] \n",
      R"({"a":{"b":[1.5e3,-2,18446744073709551615]}})",
      R"("\u00e9\ud83d\ude00\n\/")",
      "\"\xC3\xA9\xF0\x9F\x98\x80\"",
      "123456789012345678901234567890",
      "1e-999",
      "[]",
      "{}",
      "\"\"",
      nested(128),
  };
  for (const auto& text : valid) {
    const auto read = platform::read_json(text);
    EXPECT_EQ(read.fault, JsonFault::None) << text;
    EXPECT_EQ(read.value, json::parse(text)) << text;
  }
  struct Case {
    std::string text;
    JsonFault fault;
  };
  const Case refused[] = {
      {"", JsonFault::NotJson},
      {" ", JsonFault::NotJson},
      {"[1,]", JsonFault::NotJson},
      {"{'a':1}", JsonFault::NotJson},
      {"01", JsonFault::NotJson},
      {"+1", JsonFault::NotJson},
      {".5", JsonFault::NotJson},
      {"1.", JsonFault::NotJson},
      {"NaN", JsonFault::NotJson},
      {"Infinity", JsonFault::NotJson},
      {"[1] x", JsonFault::NotJson},
      {"[1][2]", JsonFault::NotJson},
      {"/*c*/1", JsonFault::NotJson},
      {"\f1", JsonFault::NotJson},
      {"1\xC2\xA0", JsonFault::NotJson},
      {std::string("1\0", 2), JsonFault::NotJson},  // the library would stop at the NUL and take 1
      {std::string("[1]\0]", 5), JsonFault::NotJson},
      {std::string("\"a\0\"", 4), JsonFault::NotJson},
      {"\"\xC3\"", JsonFault::NotJson},
      {"\"\xED\xA0\x80\"", JsonFault::NotJson},
      {R"("\ud800")", JsonFault::NotJson},
      {"\"a\tb\"", JsonFault::NotJson},
      {"\xEF\xBB\xBF{}", JsonFault::ByteOrderMark},  // the library would skip it
      {"\xEF\xBB\xBF", JsonFault::ByteOrderMark},
      {nested(129), JsonFault::TooDeep},
      {"{\"a\":" + nested(128) + "}", JsonFault::TooDeep},
      {nested(100000), JsonFault::TooDeep},  // refused, not a stack overflow later
      {R"({"a":1,"a":1})", JsonFault::Refused},
      {R"([{"b":{"a":1,"a":2}}])", JsonFault::Refused},
  };
  for (const auto& c : refused) {
    const auto read = platform::read_json(c.text);
    EXPECT_EQ(read.fault, c.fault) << c.text;
    EXPECT_FALSE(read.is_json()) << c.text;
    EXPECT_TRUE(read.value.is_null()) << c.text;
    EXPECT_EQ(platform::parse_json(c.text), std::nullopt) << c.text;
  }
  EXPECT_EQ(platform::read_json(std::string("[1, \0]", 6)).at, 5u);  // the fifth byte
  EXPECT_EQ(platform::read_json("[1,]").at, 4u);
  EXPECT_EQ(platform::read_json("[1,").at, 3u);  // cut short: the last byte
  EXPECT_EQ(platform::read_json(nested(3), {2, {}}).fault, JsonFault::TooDeep);
  EXPECT_EQ(platform::read_json(nested(2), {2, {}}).fault, JsonFault::None);
}

TEST(JsonRead, NegativeZeroIsAFloat) {
  const auto read = platform::parse_json("[-0,0,-0.0,-1]");
  ASSERT_TRUE(read);
  EXPECT_TRUE((*read)[0].is_number_float());
  EXPECT_TRUE(std::signbit((*read)[0].get<double>()));
  EXPECT_TRUE((*read)[1].is_number_unsigned());
  EXPECT_TRUE((*read)[2].is_number_float());
  EXPECT_TRUE((*read)[3].is_number_integer());
  EXPECT_EQ((*read)[3], -1);
}

TEST(JsonRead, RepeatedMembersByTheFormatsRule) {
  // Later wins: the later value, in the earlier one's place.
  const auto later =
      platform::parse_json<ordered_json>(R"({"a":1,"b":2,"a":{"c":3,"c":4}})", JsonRules<ordered_json>::later_wins());
  ASSERT_TRUE(later);
  EXPECT_EQ(platform::compact_json(*later), R"({"a":{"c":4},"b":2})");
  // Among many members too, in text order: the repeat is found, and refused without a rule.
  std::string many = "{";
  for (int i = 0; i < 1000; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  many += R"("k500":"again"})";
  const auto kept = platform::parse_json<ordered_json>(many, JsonRules<ordered_json>::later_wins());
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1000u);
  EXPECT_EQ(kept->items().begin().key(), "k0");
  EXPECT_EQ((*kept)["k500"], "again");
  EXPECT_EQ((*kept)["k999"], 999);
  EXPECT_EQ(platform::read_json<ordered_json>(many).fault, JsonFault::Refused);

  // The rule is asked with the object's depth, the name and the value held so far.
  struct Asked {
    std::size_t depth;
    std::string name;
    json earlier;
    bool operator==(const Asked&) const = default;
  };
  std::vector<Asked> asked;
  JsonRules<json> rules{128, [&](std::size_t depth, std::string_view name, const json& earlier) {
                          asked.push_back({depth, std::string(name), earlier});
                          return name != "no";
                        }};
  const auto read = platform::read_json(R"({"a":[1],"x":{"k":true,"k":null},"a":5})", rules);
  EXPECT_EQ(read.fault, JsonFault::None);
  EXPECT_EQ(read.value, json::parse(R"({"a":5,"x":{"k":null}})"));
  EXPECT_EQ(asked, (std::vector<Asked>{{2, "k", true}, {1, "a", json::parse("[1]")}}));
  EXPECT_EQ(platform::read_json(R"({"no":1,"no":2})", rules).fault, JsonFault::Refused);
}

TEST(JsonRead, NumbersBeyondADoubleAreJsonWithAFault) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    JsonFault fault;
    json value;  // with OutOfRange
  };
  const Case cases[] = {
      {"1e999", JsonFault::OutOfRange, inf},
      {" -1E+400 ", JsonFault::OutOfRange, -inf},
      {"1" + std::string(400, '0'), JsonFault::OutOfRange, inf},
      {R"({"id":1e999,"a":[2,-1e400,3.5,"1e999"],"b":-0})", JsonFault::OutOfRange,
       json{{"id", inf}, {"a", {2, -inf, 3.5, "1e999"}}, {"b", -0.0}}},
      {R"(["\"1e999",1e999])", JsonFault::OutOfRange, json{"\"1e999", inf}},
      {"1e999 x", JsonFault::NotJson, nullptr},
      {"[1e999,]", JsonFault::NotJson, nullptr},
      {"[1e999", JsonFault::NotJson, nullptr},
      {"1e999e5", JsonFault::NotJson, nullptr},
      {"true1e999", JsonFault::NotJson, nullptr},
      {"[1e999," + nested(128) + "]", JsonFault::TooDeep, nullptr},
      {R"({"a":1e999,"a":1})", JsonFault::Refused, nullptr},
      {"\xEF\xBB\xBF"
       "1e999",
       JsonFault::ByteOrderMark, nullptr},
  };
  for (const auto& c : cases) {
    const auto read = platform::read_json(c.text);
    EXPECT_EQ(read.fault, c.fault) << c.text;
    EXPECT_EQ(read.is_json(), c.fault == JsonFault::OutOfRange) << c.text;
    EXPECT_EQ(read.value, c.value) << c.text;
    EXPECT_EQ(platform::parse_json(c.text), std::nullopt) << c.text;  // state files take none of these
  }
}

TEST(JsonWrite, CompactAndNeverFailing) {
  EXPECT_EQ(platform::compact_json(json::parse(R"({ "b" : [1, 2.5, null], "a" : "\u00e9" })")),
            "{\"a\":\"\xC3\xA9\",\"b\":[1,2.5,null]}");
  // A string that is not UTF-8 is written with U+FFFD, the rest as it stands.
  EXPECT_EQ(platform::compact_json(json("a\xFF"
                                        "b\n")),
            "\"a\xEF\xBF\xBD"
            "b\\n\"");
  ordered_json ordered;
  ordered["z"] = 1;
  ordered["a"] = json::array();
  EXPECT_EQ(platform::compact_json(ordered), R"({"z":1,"a":[]})");
}

}  // namespace
