/*
 * Checks how JSON becomes the options of a file dialog and which filters the dialog then shows.
 * DialogOpts::read takes an object or an array, applies the rules of Filter::read to its filter
 * list, and gives either a value or an error whose exact message is compared here. Reading keeps
 * extensions as they were written; shown_filters later strips and drops them, so the two steps are
 * tested apart.
 */
#include "files/dialog_opts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using files::DialogOpts;
using files::Filter;
using files::shown_filters;
using nlohmann::json;
using Strings = std::vector<std::string>;

// One refused input: the JSON text to parse and the whole error message expected for it. The text
// also labels the failure output, since the loops run many cases through the same lines.
struct FailCase {
  std::string text;
  std::string error;
};

// An empty object is valid because each option has a default: single choice, no filters, and no
// title or path.
TEST(DialogOptsRead, DefaultsAndFullObject) {
  const auto empty = DialogOpts::read(json::parse("{}"));
  ASSERT_TRUE(empty.ok()) << empty.error().message;
  EXPECT_FALSE(empty.value().multiple);
  EXPECT_TRUE(empty.value().filters.empty());
  EXPECT_FALSE(empty.value().title.has_value());
  EXPECT_FALSE(empty.value().default_path.has_value());

  // The second filter gives its fields in reverse order and both empty, and an unknown member
  // holds nested data. All of this is accepted: object members are found by name, and unknown ones
  // are skipped.
  const auto full = DialogOpts::read(json::parse(
      R"({"multiple":true,"filters":[{"name":"CAD","extensions":["dxf","dwg"]},{"extensions":[],"name":""}],
          "title":"Pick","defaultPath":"/home/u/a.dxf","unknown":{"x":[1]}})"));
  ASSERT_TRUE(full.ok()) << full.error().message;
  const DialogOpts& o = full.value();
  EXPECT_TRUE(o.multiple);
  ASSERT_EQ(o.filters.size(), 2u);
  EXPECT_EQ(o.filters[0].name, "CAD");
  EXPECT_EQ(o.filters[0].extensions, (Strings{"dxf", "dwg"}));
  EXPECT_EQ(o.filters[1].name, "");
  EXPECT_TRUE(o.filters[1].extensions.empty());
  EXPECT_EQ(o.title, std::optional<std::string>("Pick"));
  EXPECT_EQ(o.default_path, std::optional<std::string>("/home/u/a.dxf"));
}

// Title and path are optional, so null counts as left out. The flag and the filter list have
// defaults but do not accept null, as the refusals below show.
TEST(DialogOptsRead, NullTitleAndPathAreAbsentEmptyIsNot) {
  const auto nulls = DialogOpts::read(json::parse(R"({"title":null,"defaultPath":null,"multiple":false})"));
  ASSERT_TRUE(nulls.ok()) << nulls.error().message;
  EXPECT_FALSE(nulls.value().title.has_value());
  EXPECT_FALSE(nulls.value().default_path.has_value());

  // An empty string is a value of its own and must not be folded into "absent", or a caller could
  // no longer tell the two apart.
  const auto empties = DialogOpts::read(json::parse(R"({"title":"","defaultPath":""})"));
  ASSERT_TRUE(empties.ok()) << empties.error().message;
  EXPECT_EQ(empties.value().title, std::optional<std::string>(""));
  EXPECT_EQ(empties.value().default_path, std::optional<std::string>(""));
}

// Each message names the type found and the type wanted, with the offending value quoted for
// scalars but not for maps and sequences.
TEST(DialogOptsRead, Refusals) {
  // Nothing is converted: "true" and 1 are not booleans, and a lone filter object or string is not
  // wrapped into a list. An error inside a filter comes out unchanged, with no hint of its
  // position in the list.
  const FailCase cases[] = {
      {R"({"multiple":null})", "invalid type: null, expected a boolean"},
      {R"({"multiple":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"multiple":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"filters":null})", "invalid type: null, expected a sequence"},
      {R"({"filters":{"name":"CAD","extensions":["dxf"]}})", "invalid type: map, expected a sequence"},
      {R"({"filters":"dxf"})", "invalid type: string \"dxf\", expected a sequence"},
      {R"({"filters":[5]})", "invalid type: integer `5`, expected struct Filter"},
      {R"({"filters":[{"name":"CAD"}]})", "missing field `extensions`"},
      {R"({"title":5})", "invalid type: integer `5`, expected a string"},
      {R"({"title":false})", "invalid type: boolean `false`, expected a string"},
      {R"({"defaultPath":["/a"]})", "invalid type: sequence, expected a string"},
      {R"({"defaultPath":{}})", "invalid type: map, expected a string"},
      {R"("opts")", "invalid type: string \"opts\", expected struct DialogOpts"},
      {R"(null)", "invalid type: null, expected struct DialogOpts"},
      {R"(true)", "invalid type: boolean `true`, expected struct DialogOpts"},
      {R"(1.5)", "invalid type: floating point `1.5`, expected struct DialogOpts"},
  };
  // The ASSERT ends the test at the first text that is accepted, so error() is not asked of a
  // successful result.
  for (const auto& c : cases) {
    const auto r = DialogOpts::read(json::parse(c.text));
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
}

// In the array form the position picks the field: multiple, filters, title, default path. Elements
// left off the end take the same defaults as members missing from an object.
TEST(DialogOptsRead, ArrayFormByPosition) {
  const auto none = DialogOpts::read(json::parse("[]"));
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_FALSE(none.value().multiple);
  EXPECT_FALSE(none.value().title.has_value());

  const auto one = DialogOpts::read(json::parse("[true]"));
  ASSERT_TRUE(one.ok()) << one.error().message;
  EXPECT_TRUE(one.value().multiple);
  EXPECT_TRUE(one.value().filters.empty());

  // Filters inside the array may use the positional form too: ["CAD", [".dxf"]] is name, then
  // extensions. The leading dot survives reading.
  const auto all = DialogOpts::read(json::parse(R"([false, [["CAD", [".dxf"]]], "T", "/p/a.dxf"])"));
  ASSERT_TRUE(all.ok()) << all.error().message;
  EXPECT_FALSE(all.value().multiple);
  ASSERT_EQ(all.value().filters.size(), 1u);
  EXPECT_EQ(all.value().filters[0].name, "CAD");
  EXPECT_EQ(all.value().filters[0].extensions, Strings{".dxf"});
  EXPECT_EQ(all.value().title, std::optional<std::string>("T"));
  EXPECT_EQ(all.value().default_path, std::optional<std::string>("/p/a.dxf"));

  // A null in the third or fourth place means absent, just as a null member does.
  const auto nulls = DialogOpts::read(json::parse(R"([true, [], null, null])"));
  ASSERT_TRUE(nulls.ok()) << nulls.error().message;
  EXPECT_FALSE(nulls.value().title.has_value());

  // Unlike unknown object members, surplus elements are refused: the fifth null fails although it
  // carries nothing. Type rules stay those of the object form, so null is still no boolean in the
  // first place.
  const FailCase cases[] = {
      {R"([true, [], null, null, null])", "invalid length 5, expected fewer elements in array"},
      {R"([null])", "invalid type: null, expected a boolean"},
      {R"([false, "dxf"])", "invalid type: string \"dxf\", expected a sequence"},
      {R"([false, [], 7])", "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto r = DialogOpts::read(json::parse(c.text));
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
}

// A filter has no defaults: both name and extensions must be given, in either form.
TEST(DialogOptsFilter, ReadingRules) {
  const auto object = Filter::read(json::parse(R"({"name":"CAD","extensions":[".dxf","..DWG","","."],"x":1})"));
  ASSERT_TRUE(object.ok()) << object.error().message;
  EXPECT_EQ(object.value().name, "CAD");
  EXPECT_EQ(object.value().extensions, (Strings{".dxf", "..DWG", "", "."}));  // read as given; the dialog cleans them

  const auto pair = Filter::read(json::parse(R"(["Images", ["png", "jpg"]])"));
  ASSERT_TRUE(pair.ok()) << pair.error().message;
  EXPECT_EQ(pair.value().name, "Images");
  EXPECT_EQ(pair.value().extensions, (Strings{"png", "jpg"}));

  // When both fields are missing the name is reported first, so {} gives the name message. The
  // array form must have exactly two elements; [] and ["CAD"] report their length, while a third
  // element gives the "fewer elements" message.
  const FailCase cases[] = {
      {R"({"extensions":["dxf"]})", "missing field `name`"},
      {R"({"name":"CAD"})", "missing field `extensions`"},
      {R"({})", "missing field `name`"},
      {R"({"name":null,"extensions":[]})", "invalid type: null, expected a string"},
      {R"({"name":"CAD","extensions":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"CAD","extensions":"dxf"})", "invalid type: string \"dxf\", expected a sequence"},
      {R"({"name":"CAD","extensions":["dxf",5]})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"CAD","extensions":[["dxf"]]})", "invalid type: sequence, expected a string"},
      {R"("CAD")", "invalid type: string \"CAD\", expected struct Filter"},
      {R"(null)", "invalid type: null, expected struct Filter"},
      {R"([])", "invalid length 0, expected struct Filter with 2 elements"},
      {R"(["CAD"])", "invalid length 1, expected struct Filter with 2 elements"},
      {R"(["CAD", ["dxf"], "more"])", "invalid length 3, expected fewer elements in array"},
      {R"([5, ["dxf"]])", "invalid type: integer `5`, expected a string"},
      {R"(["CAD", "dxf"])", "invalid type: string \"dxf\", expected a sequence"},
  };
  for (const auto& c : cases) {
    const auto r = Filter::read(json::parse(c.text));
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
}

// Cleaning goes in two steps: leading dots are stripped from each extension and those left empty
// dropped, then a filter left with no extension is dropped as well.
TEST(DialogOptsShown, LeadingDotsGoneEmptiesDropped) {
  // From the first entry ".dxf" becomes "dxf" and "..DWG" becomes "DWG", case kept, while "" and
  // "." vanish. "Only dots" loses all it has and goes the same way as "None".
  const std::vector<Filter> given{
      {"CAD", {".dxf", "..DWG", "", "."}},
      {"Only dots", {".", "..", "", "..."}},
      {"None", {}},
      {"Archives", {".tar.gz", "zip.", "a.b"}},  // only leading dots go
      {"", {"txt"}},                             // a filter without a name still shows
      {"CAD", {"dxf"}},                          // same name again: kept, in order
  };
  // Six filters go in and four come out, so the indexes below no longer match those above:
  // shown[1] is "Archives", which was given[3].
  const auto shown = shown_filters(given);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].name, "CAD");
  EXPECT_EQ(shown[0].extensions, (Strings{"dxf", "DWG"}));
  EXPECT_EQ(shown[1].name, "Archives");
  EXPECT_EQ(shown[1].extensions, (Strings{"tar.gz", "zip.", "a.b"}));
  EXPECT_EQ(shown[2].name, "");
  EXPECT_EQ(shown[2].extensions, Strings{"txt"});
  EXPECT_EQ(shown[3].name, "CAD");
  EXPECT_EQ(shown[3].extensions, Strings{"dxf"});
  EXPECT_TRUE(shown_filters({}).empty());
}

}  // namespace
