#include "platform/json.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/file_read.h"

namespace platform {
namespace {

// A number that the first pass found too large for a double: which number of the text it is
// (counted from 0 in the order of the text) and its sign.
struct HugeNumber {
  std::size_t index;
  bool negative;
};

// Stands between the library's parser and a reader: the depth limit, the count of numbers (to
// put ±infinity where a number was too large) and the reason a read stopped.
template <class Json>
class Checked final : public nlohmann::json_sax<Json> {
 public:
  using Base = nlohmann::json_sax<Json>;
  using string_t = typename Json::string_t;

  Checked(Base& inner, std::size_t max_depth, std::span<const HugeNumber> huge)
      : inner_(inner), max_depth_(max_depth), huge_(huge) {}

  JsonFault fault() const { return fault_; }
  std::size_t at() const { return at_; }

  bool null() override { return take(inner_.null()); }
  bool boolean(bool value) override { return take(inner_.boolean(value)); }
  bool number_integer(typename Json::number_integer_t value) override {
    return huge() ? infinite() : take(inner_.number_integer(value));
  }
  bool number_unsigned(typename Json::number_unsigned_t value) override {
    return huge() ? infinite() : take(inner_.number_unsigned(value));
  }
  bool number_float(typename Json::number_float_t value, const string_t& text) override {
    return huge() ? infinite() : take(inner_.number_float(value, text));
  }
  bool string(string_t& value) override { return take(inner_.string(value)); }
  bool binary(typename Json::binary_t&) override { return take(false); }  // no JSON text gives one
  bool start_object(std::size_t n) override { return enter() && take(inner_.start_object(n)); }
  bool key(string_t& name) override { return take(inner_.key(name)); }
  bool end_object() override { return leave() && take(inner_.end_object()); }
  bool start_array(std::size_t n) override { return enter() && take(inner_.start_array(n)); }
  bool end_array() override { return leave() && take(inner_.end_array()); }

  bool parse_error(std::size_t position, const std::string&, const typename Json::exception& e) override {
    // 406: a number whose value overflows a double, the only error the grammar does not make.
    fault_ = e.id == 406 ? JsonFault::OutOfRange : JsonFault::NotJson;
    at_ = position;
    return false;
  }

 private:
  bool take(bool accepted) {
    if (!accepted && fault_ == JsonFault::None) fault_ = JsonFault::Refused;
    return accepted;
  }
  bool enter() {
    if (++depth_ <= max_depth_) return true;
    fault_ = JsonFault::TooDeep;
    return false;
  }
  bool leave() {
    --depth_;
    return true;
  }
  // Whether the number now reported is one the first pass found too large.
  bool huge() {
    const std::size_t index = numbers_++;
    return next_huge_ < huge_.size() && huge_[next_huge_].index == index;
  }
  bool infinite() {
    const bool negative = huge_[next_huge_++].negative;
    const double inf = std::numeric_limits<double>::infinity();
    static const string_t kNoText;  // the text read is the stand-in, not the number
    return take(inner_.number_float(negative ? -inf : inf, kNoText));
  }

  Base& inner_;
  std::size_t max_depth_;
  std::span<const HugeNumber> huge_;
  std::size_t depth_ = 0, numbers_ = 0, next_huge_ = 0;
  JsonFault fault_ = JsonFault::None;
  std::size_t at_ = 0;
};

// Builds the value. The library's own builder is one of its internal classes; this one also asks
// the format's rule about members named twice.
template <class Json>
class TreeBuilder final : public nlohmann::json_sax<Json> {
 public:
  using string_t = typename Json::string_t;

  TreeBuilder(Json& root, const JsonRepeatRule<Json>& repeat) : root_(root), repeat_(repeat) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(typename Json::number_integer_t value) override {
    // Negative integers come here, and 0 only from "-0": that is a negative zero, kept as the
    // float it is, so that a format that wants an integer refuses it.
    return value == 0 ? put(-0.0) : put(value);
  }
  bool number_unsigned(typename Json::number_unsigned_t value) override { return put(value); }
  bool number_float(typename Json::number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(typename Json::binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Open& top = open_.back();
    auto& object = top.value->template get_ref<typename Json::object_t&>();
    Json* earlier = nullptr;
    if constexpr (kInsertionOrder) {
      if (const auto it = top.names.find(name); it != top.names.end()) earlier = &object.begin()[it->second].second;
    } else {
      if (const auto it = object.find(name); it != object.end()) earlier = &it->second;
    }
    if (earlier) {
      if (!repeat_ || !repeat_(open_.size(), name, *earlier)) return false;
      slot_ = earlier;  // the later value goes where the earlier one stood
    } else if constexpr (kInsertionOrder) {
      top.names.emplace(name, object.size());
      // The name is known to be new: appended without the container's own search.
      auto& members = static_cast<typename Json::object_t::Container&>(object);
      slot_ = &members.emplace_back(std::move(name), nullptr).second;
    } else {
      slot_ = &object[std::move(name)];
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const typename Json::exception&) override { return false; }

 private:
  // Where the next value goes: the root, the end of the open array, or the member just named.
  Json& place() {
    if (open_.empty()) return root_;
    Json& top = *open_.back().value;
    if (!top.is_array()) return *slot_;
    top.push_back(nullptr);
    return top.back();
  }
  template <class V>
  bool put(V&& value) {
    place() = Json(std::forward<V>(value));
    return true;
  }
  bool open(Json empty) {
    Json& at = place();
    at = std::move(empty);
    open_.push_back({&at, {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  const JsonRepeatRule<Json>& repeat_;
  // An object that keeps its members in the order of the text finds a name by looking at every
  // member: a text of many members would take quadratic time (hours for a state file at its
  // size limit), so the names of such an object are kept apart while it is open.
  static constexpr bool kInsertionOrder = requires { typename Json::object_t::Container; };
  struct Open {
    Json* value;
    std::unordered_map<string_t, std::size_t> names;  // objects in insertion order: member name to place
  };
  // The arrays and objects still open, outermost first. Values are only ever added to the last,
  // so the pointers to the others stay valid.
  std::vector<Open> open_;
  Json* slot_ = nullptr;  // where the value of the member just named goes
};

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The grammar of a JSON number: -? (0 | [1-9][0-9]*) (.[0-9]+)? ([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view s) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.' && (++i, !digits())) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

bool too_large(std::string_view number) {
  // As the parser reads numbers: strtod's value, whatever the process's locale says of the
  // decimal point.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string text(number);
  return std::isinf(::strtod_l(text.c_str(), nullptr, c_locale));
}

// For a text whose first pass stopped at a number too large for a double: the text with every
// such number replaced by a zero of the same length ("0e000"), and which numbers they were.
// Outside strings, a run of number characters that begins with '-' or a digit is one number of
// a JSON text (the 'e' of true and false begins none), so the runs count as the parser counts
// numbers. Every such number is at least 3 bytes long ("1e309"), and the replacement keeps every
// boundary, so the text stays JSON exactly when it was.
std::string without_huge_numbers(std::string_view text, std::vector<HugeNumber>& huge) {
  std::string out(text);
  std::size_t numbers = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
      continue;
    }
    if (!is_number_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_number_char(text[end])) ++end;
    if (text[i] == '-' || is_digit(text[i])) {
      // A run that is no number leaves the text as broken as it was.
      const std::string_view number = text.substr(i, end - i);
      if (is_json_number(number) && too_large(number)) {
        huge.push_back({numbers, number.front() == '-'});
        out.replace(i, number.size(), "0e" + std::string(number.size() - 2, '0'));
      }
      ++numbers;
    }
    i = end;
  }
  return out;
}

template <class Json>
JsonStop read_events(std::string_view text, std::size_t max_depth, nlohmann::json_sax<Json>& handler,
                     std::span<const HugeNumber> huge) {
  if (text.starts_with("\xEF\xBB\xBF")) return {JsonFault::ByteOrderMark, 1};
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) return {JsonFault::NotJson, nul + 1};
  Checked<Json> checked(handler, max_depth, huge);
  if (Json::sax_parse(text.begin(), text.end(), &checked, nlohmann::json::input_format_t::json, /*strict=*/true,
                      /*ignore_comments=*/false))
    return {};
  // The parser counts the end of the text as a byte read; a text cut short ends at its last.
  return {checked.fault() == JsonFault::None ? JsonFault::NotJson : checked.fault(),
          std::min(checked.at(), text.size())};
}

}  // namespace

template <class Json>
JsonStop read_json_events(std::string_view text, std::size_t max_depth, nlohmann::json_sax<Json>& handler) {
  return read_events<Json>(text, max_depth, handler, {});
}

template <class Json>
JsonRead<Json> read_json(std::string_view text, const JsonRules<Json>& rules) {
  JsonRead<Json> out;
  TreeBuilder<Json> builder(out.value, rules.repeat);
  const JsonStop stop = read_events<Json>(text, rules.max_depth, builder, {});
  out.fault = stop.fault;
  out.at = stop.at;
  if (stop.fault == JsonFault::OutOfRange) {
    // The parser stops at such a number; whether the text is JSON all the same shows in a
    // second pass over it with those numbers made small, their places counted.
    std::vector<HugeNumber> huge;
    const std::string small = without_huge_numbers(text, huge);
    JsonRead<Json> again;
    TreeBuilder<Json> second(again.value, rules.repeat);
    const JsonStop stop2 = read_events<Json>(small, rules.max_depth, second, huge);
    if (stop2.fault == JsonFault::None) {
      again.fault = JsonFault::OutOfRange;
      again.at = stop.at;
    } else {
      again.fault = stop2.fault == JsonFault::OutOfRange ? JsonFault::NotJson : stop2.fault;
      again.at = stop2.at;
      again.value = Json();
    }
    return again;
  }
  if (stop.fault != JsonFault::None) out.value = Json();
  return out;
}

template <class Json>
std::optional<Json> read_state_json(const std::filesystem::path& file, const JsonRules<Json>& rules) {
  auto read = read_state_file(file);
  if (read.error) return std::nullopt;
  return parse_json<Json>(read.data, rules);
}

template JsonStop read_json_events<nlohmann::json>(std::string_view, std::size_t, nlohmann::json_sax<nlohmann::json>&);
template JsonRead<nlohmann::json> read_json<nlohmann::json>(std::string_view, const JsonRules<nlohmann::json>&);
template JsonRead<nlohmann::ordered_json> read_json<nlohmann::ordered_json>(std::string_view,
                                                                            const JsonRules<nlohmann::ordered_json>&);
template std::optional<nlohmann::json> read_state_json<nlohmann::json>(const std::filesystem::path&,
                                                                       const JsonRules<nlohmann::json>&);
template std::optional<nlohmann::ordered_json> read_state_json<nlohmann::ordered_json>(
    const std::filesystem::path&, const JsonRules<nlohmann::ordered_json>&);

}  // namespace platform
