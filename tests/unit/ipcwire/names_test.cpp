/*
 * Checks the two conversions between a JSON string literal and the WTF-8 bytes it stands for.
 * WTF-8 is UTF-8 that can also hold lone surrogates, so a name containing one survives the trip.
 * The table runs each text from literal to bytes, then from bytes to literal and back; the other
 * tests cover malformed input in each direction.
 */
#include <gtest/gtest.h>

#include <string>

#include "ipcwire/names.h"

namespace {

using namespace std::string_literals;

// (JSON literal as the page's JSON.stringify writes it, the WTF-8 bytes it stands for)
const std::pair<std::string, std::string> kTexts[] = {
    {R"("ox_info")", "ox_info"},
    {R"("ox_info\u0000zz")", "ox_info\0zz"s},
    {R"("\u0000")", "\0"s},
    {R"("ox_info\ud800")", "ox_info\xED\xA0\x80"},
    {R"("\udc00zz")", "\xED\xB0\x80zz"},
    {R"("\udbff\udbff")", "\xED\xAF\xBF\xED\xAF\xBF"},
    {"\"a\xF0\x9F\x98\x80" "b\"", "a\xF0\x9F\x98\x80" "b"},  // a pair stays as it is
    {R"("q\"b\\s\n\u001f")", "q\"b\\s\n\x1f"},
    {"\"na\xC3\xAFve\"", "na\xC3\xAFve"},
};

TEST(WireNames, JsonLiteralsGiveTheirWtf8) {
  for (const auto& [literal, bytes] : kTexts) {
    EXPECT_EQ(ipcwire::wtf8_of_json_literal(literal), bytes) << literal;
    // Only the bytes must survive, since one text can be written with different escapes.
    EXPECT_EQ(ipcwire::wtf8_of_json_literal(ipcwire::json_literal_of_wtf8(bytes)), bytes) << literal;
  }
  // The halves combine as 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8, not two
  // surrogates of three bytes each.
  EXPECT_EQ(ipcwire::wtf8_of_json_literal(R"("\ud83d\ude00")"), "\xF0\x9F\x98\x80") << "an escaped pair is one character";
  EXPECT_EQ(ipcwire::wtf8_of_json_literal(R"("\/\b\f\r\t\u00e9")"), "/\b\f\r\t\xC3\xA9");
}

TEST(WireNames, OnlyOneWholeLiteralIsRead) {
  // Some of these look closed but are not: in "a\" the last quotation mark is escaped. A raw tab
  // inside the literal is refused too, as JSON wants it escaped.
  for (const char* bad : {"", "\"", "ox_info", "\"ox_info", "ox_info\"", "\"a\"b\"", "\"a\\\"", "\"\\x41\"",
                          "\"\\u12\"", "\"\\u12g4\"", "\"tab\there\"", "\"\\\""})
    EXPECT_EQ(ipcwire::wtf8_of_json_literal(bad), std::nullopt) << bad;
}

TEST(WireNames, BytesBecomeALiteralThePageReadsBack) {
  EXPECT_EQ(ipcwire::json_literal_of_wtf8("Command ox_info\xED\xA0\x80 not found"),
            R"("Command ox_info\ud800 not found")");
  EXPECT_EQ(ipcwire::json_literal_of_wtf8("a\0b\"\\"s), R"("a\u0000b\"\\")");
  // Bytes that are neither UTF-8 nor a surrogate's form: one U+FFFD for each ill-formed part.
  EXPECT_EQ(ipcwire::json_literal_of_wtf8("\xFF"), "\"\xEF\xBF\xBD\"");
  // E2 82 begins a three-byte character that never ends, so both bytes share one replacement.
  EXPECT_EQ(ipcwire::json_literal_of_wtf8("a\xE2\x82" "b"), "\"a\xEF\xBF\xBD" "b\"");
  EXPECT_EQ(ipcwire::json_literal_of_wtf8("\xC0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"") << "no overlong NUL";
  // F4 may be followed only by 80 to 8F, so each of the four bytes is replaced by itself. The next
  // case, F4 8F BF BF, is U+10FFFF, the highest code point, and stays.
  EXPECT_EQ(ipcwire::json_literal_of_wtf8("\xF4\x90\x80\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(ipcwire::json_literal_of_wtf8("\x7F\xF4\x8F\xBF\xBF"), "\"\x7F\xF4\x8F\xBF\xBF\"");
}

}  // namespace
