#pragma once
// Page texts that must cross whole: a command name is compared byte for byte and comes back in
// the refusal as the page wrote it, NUL characters and lone surrogates included.
//
// A JavaScript string is a row of UTF-16 code units, any of which may be a lone surrogate;
// UTF-8 has no form for those. Between the halves such a text travels as WTF-8: UTF-8 in which
// a lone surrogate is written as the three bytes its code point would take (ED A0 80 to
// ED BF BF). A well-formed string's WTF-8 is its UTF-8; a lone surrogate's bytes are never
// valid UTF-8, so a name holding one matches no command.
//
// The page half hands texts over as JSON string literals (JSON.stringify escapes a lone
// surrogate as \uXXXX) and takes them back the same way, so no step in between converts them.
#include <optional>
#include <string>
#include <string_view>

namespace ipcwire {

// The WTF-8 bytes of a JSON string literal ("..." with its escapes); nullopt when the text is
// not exactly one such literal.
std::optional<std::string> wtf8_of_json_literal(std::string_view literal);

// A JSON string literal of WTF-8 bytes: valid UTF-8 stays as it is, a lone surrogate's three
// bytes become its \uXXXX escape, and every other byte that is not UTF-8 becomes U+FFFD.
std::string json_literal_of_wtf8(std::string_view bytes);

}  // namespace ipcwire
