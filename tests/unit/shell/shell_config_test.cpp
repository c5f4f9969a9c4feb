/*
 * Checks the shell's settings file from its text to its use: parsing, the messages for bad input,
 * the header list and script made from the settings, and the search for the app folder and the
 * file beside it. The parser tests work on strings and mostly compare whole settings values, so a
 * field left out of an expected value is also checked to have kept its default. The tests at the
 * end build folders in a temporary place and follow the full route from app root to settings. One
 * rule runs through all of it: an error anywhere gives all defaults, never a partly filled result.
 */
#include "shell/shell_config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "test_support.h"

namespace shell {
// Readable failure output for the table tests.
void PrintTo(const ShellConfig& c, std::ostream* os) {
  *os << "{app=\"" << c.app << "\" name=\"" << c.name << "\" version=\"" << c.version << "\" headers={";
  for (const auto& [k, v] : c.headers) *os << "\"" << k << "\":\"" << v << "\" ";
  *os << "} suite=" << c.suite << " account=" << (c.account ? (*c.account ? "true" : "false") : "unset");
  // Without an updates record nothing is printed, which sets that case apart from an all-default
  // record, shown as two empty strings and a 0.
  if (c.updates)
    *os << " updates={\"" << c.updates->endpoint << "\",\"" << c.updates->pubkey << "\"," << c.updates->auto_check
        << "}";
  *os << "}";
}
}  // namespace shell

namespace {

using shell::ShellConfig;
using shell::UpdateConfig;
using test_support::TempDir;
using test_support::write_text;
namespace fs = std::filesystem;

// The expected value for both the object and the array spelling of the same settings, which proves
// that the two forms agree.
ShellConfig full_config() {
  ShellConfig c;
  c.app = "notes";
  c.name = "Notes";
  c.version = "1.2.3";
  // The inputs name X-B before X-A and still compare equal to this, so the order of headers in the
  // file does not matter.
  c.headers = {{"X-A", "1"}, {"X-B", "2"}};
  c.suite = true;
  // An explicit false, which is not the same as leaving account unset.
  c.account = false;
  c.updates = UpdateConfig{"https://example.test/feed", "KEY", true};
  return c;
}

// Builds an expected value inside a table row: it starts from the defaults and lets the callback
// set just the fields that the row is about.
template <class F>
ShellConfig with(F change) {
  ShellConfig c;
  change(c);
  return c;
}

// `levels` containers, each opened by `open` and closed by `close`, around `inner`.
std::string nested(const std::string& open, const std::string& close, int levels, const std::string& inner = "") {
  // With levels 2, open {"k":, close } and inner null, the result is {"k":{"k":null}}. Arrays may
  // be left empty inside, but an object opened this way needs an inner value to be valid JSON.
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  s += inner;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

// The input is a std::string because some rows are put together at run time by nested().
struct ValidCase {
  std::string input;
  ShellConfig expected;
};

TEST(ShellConfigParse, ReadsValidFiles) {
  // Array elements stand for app, name, version, headers, suite, account and updates, in that
  // order, and an updates array for endpoint, pubkey and auto. For the depth rows, the outer
  // object is level 1 and nested() adds 127, which makes exactly 128.
  const ValidCase cases[] = {
      {"{}", {}},
      {"[]", {}},
      {R"({"app":"notes","name":"Notes","version":"1.2.3","headers":{"X-B":"2","X-A":"1"},)"
       R"("suite":true,"account":false,)"
       R"("updates":{"endpoint":"https://example.test/feed","pubkey":"KEY","auto":true}})",
       full_config()},
      {R"(["notes","Notes","1.2.3",{"X-B":"2","X-A":"1"},true,false,["https://example.test/feed","KEY",true]])",
       full_config()},
      // Array form: missing trailing members take their defaults; nulls where allowed.
      {R"(["notes","Notes"])", with([](auto& c) {
         c.app = "notes";
         c.name = "Notes";
       })},
      {R"(["a","","",{},false,null,null])", with([](auto& c) { c.app = "a"; })},
      // Whitespace of all four kinds around every token.
      {" \t\r\n{ \"app\" :\t\"a\" ,\r\n\"suite\" : true } \n\t\r ", with([](auto& c) {
         c.app = "a";
         c.suite = true;
       })},
      // A header named twice: the later value wins.
      {R"({"headers":{"X":"1","X":"2"}})", with([](auto& c) {
         c.headers = {{"X", "2"}};
       })},
      // Header names and values are taken over without any check of their form.
      {R"({"headers":{"":"","bad name:":" v\u0000"}})", with([](auto& c) {
         c.headers = {{"", ""}, {"bad name:", std::string(" v\0", 3)}};
       })},
      {R"({"app":"a","account":null})", with([](auto& c) { c.app = "a"; })},
      {R"({"account":true})", with([](auto& c) { c.account = true; })},
      // Other members are skipped whatever they hold, repeated names and nulls included.
      {R"({"extra":[{"a":null,"a":[1,-2.5e3,-0,18446744073709551615]},null,true,"s"],"app":"a","extra":{}})",
       with([](auto& c) { c.app = "a"; })},
      // Names compare exactly: "App" is some other member, so its value does not matter.
      {R"({"App":5,"SUITE":null,"app":"a"})", with([](auto& c) { c.app = "a"; })},
      {R"({"name":"\u00e9\ud83d\ude00 \u00e9"})", with([](auto& c) { c.name = "\u00e9\U0001F600 \u00e9"; })},
      {"{\"name\":\"\xC3\xA9\xF0\x9F\x98\x80\"}", with([](auto& c) { c.name = "\u00e9\U0001F600"; })},
      // updates: empty forms give an all-default record; null means none.
      {R"({"updates":{}})", with([](auto& c) { c.updates = UpdateConfig{}; })},
      {R"({"updates":[]})", with([](auto& c) { c.updates = UpdateConfig{}; })},
      {R"({"updates":["e"]})", with([](auto& c) {
         // The two elements not given stay at their defaults, an empty key and no automatic check.
         c.updates = UpdateConfig{"e", "", false};
       })},
      {R"({"updates":{"pubkey":"k","other":[null,{"x":null}]}})", with([](auto& c) {
         // The unknown member is skipped inside updates as well, even though its value holds
         // nulls.
         c.updates = UpdateConfig{"", "k", false};
       })},
      {R"({"app":"a","updates":null})", with([](auto& c) { c.app = "a"; })},
      // 128 levels counting the outer object is the most there may be.
      {R"({"app":"a","z":)" + nested("[", "]", 127) + "}", with([](auto& c) { c.app = "a"; })},
      {R"({"app":"a","z":)" + nested(R"({"k":)", "}", 127, "null") + "}", with([](auto& c) { c.app = "a"; })},
  };
  for (const auto& c : cases) {
    // Names the input in each failure, as all rows share one expectation.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(shell::parse_shell_config(c.input), c.expected);
  }
}

// Every input below also gives `app` correctly, so a partly kept result would show.
TEST(ShellConfigParse, AnyErrorGivesAllDefaults) {
  // Rows with a zero byte carry an explicit length so that the byte belongs to the input:
  // {"app":"x"} is 11 bytes, so 12 takes in the zero byte and 13 the brace after it. A known
  // member given twice is an error even if both values are equal, while unknown members and header
  // names may repeat. The depth rows nest 128 levels inside the outer object, one more than is
  // accepted.
  const std::string cases[] = {
      // Not an object or an array, or not JSON at all.
      "",
      " ",
      R"("notes")",
      "1",
      "null",
      "true",
      R"({"app":"x")",
      R"({"app":"x",})",
      R"(["x",])",
      R"({'app':"x"})",
      R"({"app":"x","z":01})",
      R"({"app":"x"/*note*/})",
      // Byte-order mark, trailing text, whitespace of other kinds, NUL bytes.
      "\xEF\xBB\xBF{\"app\":\"x\"}",
      R"({"app":"x"} x)",
      R"({"app":"x"}{})",
      R"({"app":"x"}])",
      std::string("{\"app\":\"x\"}\0", 12),
      std::string("{\"app\":\"x\"}\0}", 13),
      "{\"app\":\"x\"}\f",
      "\f{\"app\":\"x\"}",
      "{\"app\":\"x\"}\xC2\xA0",
      "{\"app\":\"x\",\v\"suite\":true}",
      // Strings that are not valid UTF-8, in values, in names and inside skipped members.
      "{\"app\":\"x\",\"name\":\"\xC3\"}",
      "{\"app\":\"x\",\"name\":\"\xC0\xAF\"}",
      "{\"app\":\"x\",\"name\":\"\xED\xA0\x80\"}",
      "{\"app\":\"x\",\"name\":\"\xF4\x90\x80\x80\"}",
      "{\"app\":\"x\",\"\xFF\":1}",
      R"({"app":"x","name":"\ud800"})",
      R"({"app":"x","name":"\udc00x"})",
      R"({"app":"x","z":["\ud83d"]})",
      "{\"app\":\"x\",\"name\":\"a\tb\"}",
      // 129 levels, also inside a skipped member.
      R"({"app":"x","z":)" + nested("[", "]", 128) + "}",
      R"({"app":"x","z":)" + nested(R"({"k":)", "}", 128, "null") + "}",
      // Duplicate members, also of a null value and inside updates.
      R"({"app":"x","app":"x"})",
      R"({"app":"x","account":null,"account":true})",
      R"({"app":"x","updates":null,"updates":null})",
      R"({"app":"x","updates":{"auto":true,"auto":true}})",
      // Too many elements.
      R"(["x","","",{},false,null,null,null])",
      R"({"app":"x","updates":["","",false,null]})",
      // Wrong types in the object form.
      R"({"app":null})",
      R"({"app":"x","name":1})",
      R"({"app":"x","version":[]})",
      R"({"app":{}})",
      R"({"app":"x","suite":null})",
      R"({"app":"x","suite":"true"})",
      R"({"app":"x","suite":1})",
      R"({"app":"x","account":"false"})",
      R"({"app":"x","account":0})",
      R"({"app":"x","headers":null})",
      R"({"app":"x","headers":[]})",
      R"({"app":"x","headers":"X"})",
      R"({"app":"x","headers":{"X":null}})",
      R"({"app":"x","headers":{"X":1}})",
      R"({"app":"x","headers":{"X":{}}})",
      R"({"app":"x","headers":{"X":"1","Y":["2"]}})",
      R"({"app":"x","updates":true})",
      R"({"app":"x","updates":"https://e"})",
      R"({"app":"x","updates":0})",
      R"({"app":"x","updates":{"endpoint":null}})",
      R"({"app":"x","updates":{"pubkey":1}})",
      R"({"app":"x","updates":{"auto":null}})",
      R"({"app":"x","updates":{"auto":"true"}})",
      // Wrong types in the array forms.
      "[null]",
      R"(["x",1])",
      R"(["x","","",[]])",
      R"(["x","","",{},null])",
      R"(["x","","",{},false,"no"])",
      R"(["x","","",{},false,null,1])",
      R"(["x","","",{},false,null,[null]])",
      R"(["x","","",{},false,null,["e","k","yes"]])",
      // A late error discards members read before it.
      R"({"app":"x","name":"N","suite":true,"headers":{"A":"1"},"zz":[1,2,}})",
      R"({"app":"x","name":"N","suite":true,"updates":{"endpoint":"e"},"suite":false})",
  };
  for (const auto& input : cases) {
    SCOPED_TRACE(input);
    // Comparing with a default-constructed value covers each field at once, so members read before
    // the error must be gone too.
    EXPECT_EQ(shell::parse_shell_config(input), ShellConfig{});
  }
}

// What a person is told of a file that gives defaults: the member and what it must be, or where
// the text stops being JSON; never a value of the file.
TEST(ShellConfigParse, ProblemNamesTheMemberAndWhatItMustBe) {
  // Byte positions count from 1. In {"app":"x",} the comma is byte 11 and the brace that cannot
  // follow it byte 12. In {"z":[1e999]} the number takes bytes 7 to 11, and its last byte is
  // reported. Elements of the array form are named like members, so ["x",7] complains about
  // "name". In the headers row just the name of the offending header appears, not a value.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"app":"x","name":7})", R"("name" must be a string)"},
      {R"(["x",7])", R"("name" must be a string)"},
      {R"({"suite":null})", R"("suite" must be true or false)"},
      {R"({"account":"no"})", R"("account" must be true, false or null)"},
      {R"({"headers":[]})", R"("headers" must be an object)"},
      {R"({"headers":{"X-Secret":"s","X-A":1}})", R"(each value in "headers" must be a string ("X-A" is not))"},
      {R"({"updates":"https://e"})", R"("updates" must be an object, an array or null)"},
      {R"({"updates":{"endpoint":null}})", R"("updates.endpoint" must be a string)"},
      {R"({"updates":["e",{}]})", R"("updates.pubkey" must be a string)"},
      {R"({"updates":{"auto":1}})", R"("updates.auto" must be true or false)"},
      {R"({"app":"a","app":"b"})", R"("app" is given twice)"},
      {R"({"updates":{"auto":true,"auto":true}})", R"("updates.auto" is given twice)"},
      {R"(["a","","",{},false,null,null,null])", "the array has more than seven elements"},
      {R"({"updates":["","",false,"key"]})", R"("updates" as an array has more than three elements)"},
      {R"("text")", "must hold a JSON object or array"},
      {R"({"app":"x",})", "is not valid JSON (at byte 12)"},
      {"\xEF\xBB\xBF{}", "begins with a byte-order mark, which JSON does not allow"},
      {R"({"z":)" + nested("[", "]", 128) + "}", "nests arrays and objects deeper than 128 levels"},
      {R"({"z":[1e999]})", "holds a number too large to read (at byte 11)"},
  };
  for (const auto& [input, want] : cases) {
    // A new string for each row: a message left over from the row before could otherwise hide that
    // none was written.
    std::string problem;
    EXPECT_EQ(shell::parse_shell_config(input, &problem), ShellConfig{}) << input;
    EXPECT_EQ(problem, want) << input;
  }
  // Success does not touch the string, so a caller that wants to test it for a message has to
  // start with an empty one.
  std::string problem = "untouched";
  EXPECT_EQ(shell::parse_shell_config(R"({"app":"x"})", &problem).app, "x");
  EXPECT_EQ(problem, "untouched");
}

TEST(ShellConfigSiteHeaders, AscendingByteOrderOfNames) {
  // "a" comes twice to show that its later value, "1", is the one passed on.
  const auto config = shell::parse_shell_config(R"({"headers":{"b":"2","\u00e9":"3","a":"x","Z":"0","a":"1"}})");
  // Byte order puts capitals first: Z is 0x5A, a is 0x61, and the accented letter, whose UTF-8
  // form starts with 0xC3, comes last.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Z", "0"}, {"a", "1"}, {"b", "2"}, {"\u00e9", "3"}};
  EXPECT_EQ(shell::site_headers(config), expected);
  EXPECT_TRUE(shell::site_headers(ShellConfig{}).empty());
}

// The script is compared character by character, so a change in spacing or in the order of the
// flags fails here. An unset account gives the same text as true; only an explicit false turns the
// flag off.
TEST(ShellConfigFlags, ExactScriptText) {
  struct Case {
    std::optional<bool> account;
    bool suite;
    const char* script;
  };
  const Case cases[] = {
      {std::nullopt, false, "window.__oxShellFlags=Object.freeze({account:true,suite:false});"},
      {true, false, "window.__oxShellFlags=Object.freeze({account:true,suite:false});"},
      {false, false, "window.__oxShellFlags=Object.freeze({account:false,suite:false});"},
      {std::nullopt, true, "window.__oxShellFlags=Object.freeze({account:true,suite:true});"},
      {false, true, "window.__oxShellFlags=Object.freeze({account:false,suite:true});"},
  };
  for (const auto& c : cases) {
    ShellConfig config;
    config.account = c.account;
    config.suite = c.suite;
    EXPECT_EQ(shell::make_shell_flags(config).script, c.script);
  }
  // A file whose account is null reads as sign-in on.
  EXPECT_EQ(shell::make_shell_flags(shell::parse_shell_config(R"({"account":null})")).script,
            "window.__oxShellFlags=Object.freeze({account:true,suite:false});");
}

TEST(ShellConfigPath, BesideTheAppRoot) {
  // An empty path and the file system root have no folder beside them, so there is no settings
  // path at all, which differs from a path to a missing file.
  EXPECT_EQ(shell::shell_config_path(""), std::nullopt);
  EXPECT_EQ(shell::shell_config_path("/"), std::nullopt);
  EXPECT_EQ(shell::shell_config_path("//"), std::nullopt);
  EXPECT_EQ(shell::shell_config_path("/opt/orlith/app"), fs::path("/opt/orlith/shell.json"));
  EXPECT_EQ(shell::shell_config_path("/app"), fs::path("/shell.json"));
  // A relative root with a single element gives a relative result, looked up from the working
  // directory.
  EXPECT_EQ(shell::shell_config_path("app"), fs::path("shell.json"));
  // The parent of the folder itself, never a file inside the served folder.
  EXPECT_EQ(shell::shell_config_path("/srv/app/"), fs::path("/srv/shell.json"));
  // parent_path() drops just the last element, so for "/srv/app/" and "/srv/app/." it returns
  // /srv/app, the served folder itself. The trailing empty or dot element has to go before the
  // parent is taken.
  EXPECT_EQ(shell::shell_config_path("/srv/app/."), fs::path("/srv/shell.json"));
}

// A fresh folder per test, removed afterwards.
class ShellConfigFiles : public ::testing::Test {
 protected:
  // Has to stay above dir_: members are initialised in the order of their declaration, and dir_
  // takes its value from this one.
  TempDir tmp_{"shell-config"};
  const fs::path dir_ = tmp_.path();
};

// With an index.html in the installed folder, the second argument makes no difference, whether it
// is a path or null.
TEST_F(ShellConfigFiles, InstalledFolderWithIndexWins) {
  const fs::path resources = dir_ / "res";
  write_text(resources / "app" / "index.html", "<html>");
  EXPECT_EQ(shell::find_app_root(resources, "/elsewhere"), resources / "app");
  EXPECT_EQ(shell::find_app_root(resources, nullptr), resources / "app");
}

TEST_F(ShellConfigFiles, EnvironmentUsedUncheckedWithoutInstalledIndex) {
  const fs::path resources = dir_ / "res";
  fs::create_directories(resources / "app");  // a folder without index.html does not count
  EXPECT_EQ(shell::find_app_root(resources, "/does/not/exist"), fs::path("/does/not/exist"));
  // An empty string counts as a value and is returned as it is; only null means that nothing was
  // given.
  EXPECT_EQ(shell::find_app_root(resources, ""), fs::path(""));
  // The last resort is the installed folder even though it has no index.html, so the function
  // returns a path in every case, and the caller cannot take it as proof that the folder is
  // usable.
  EXPECT_EQ(shell::find_app_root(resources, nullptr), resources / "app");
  EXPECT_EQ(shell::find_app_root("", nullptr), fs::path("app"));
}

// Three things take the place of index.html in turn: a link to a file, a link to nothing, and a
// folder. Only the first one makes the installed folder count.
TEST_F(ShellConfigFiles, IndexMustBeARegularFileLinksFollowed) {
  const fs::path resources = dir_ / "res";
  write_text(dir_ / "real.html", "<html>");

  fs::create_directories(resources / "app");
  fs::create_symlink(dir_ / "real.html", resources / "app" / "index.html");
  EXPECT_EQ(shell::find_app_root(resources, "/env"), resources / "app");

  // Removes the link and not real.html behind it. The name has to be free before the next link can
  // be created.
  fs::remove(resources / "app" / "index.html");
  fs::create_symlink(dir_ / "missing.html", resources / "app" / "index.html");
  EXPECT_EQ(shell::find_app_root(resources, "/env"), fs::path("/env"));

  fs::remove(resources / "app" / "index.html");
  // A folder of that name exists, so a mere test for existence would wrongly accept it.
  fs::create_directory(resources / "app" / "index.html");
  EXPECT_EQ(shell::find_app_root(resources, "/env"), fs::path("/env"));
}

TEST_F(ShellConfigFiles, ReadsTheFileBesideTheChosenRoot) {
  const fs::path resources = dir_ / "res";
  // The folder dev/app is never created. Only its parent matters when the settings are read.
  const fs::path dev = dir_ / "dev" / "app";
  write_text(resources / "app" / "index.html", "<html>");
  write_text(resources / "shell.json", R"({"app":"installed"})");
  write_text(dev.parent_path() / "shell.json", R"({"app":"dev"})");
  // A decoy inside the served folder. Each of the three files holds a different app value, so the
  // result tells which one was read.
  write_text(resources / "app" / "shell.json", R"({"app":"inside"})");

  // The installed folder has an index.html, so it wins over dev, and the settings come from
  // res/shell.json.
  const fs::path root = shell::find_app_root(resources, dev.c_str());
  EXPECT_EQ(shell::read_shell_config(root).app, "installed");
  EXPECT_EQ(shell::read_shell_config(dev).app, "dev");
}

TEST_F(ShellConfigFiles, MissingOrUnreadableFileGivesDefaults) {
  // Neither the app folder nor a file beside it exists at this point.
  EXPECT_EQ(shell::read_shell_config(dir_ / "app"), ShellConfig{});
  fs::create_directory(dir_ / "shell.json");  // a folder cannot be read as a file
  EXPECT_EQ(shell::read_shell_config(dir_ / "app"), ShellConfig{});
  // The root has no settings path, so the defaults come back without a file to read.
  EXPECT_EQ(shell::read_shell_config("/"), ShellConfig{});

  const fs::path other = dir_ / "other";
  write_text(other / "shell.json", "\xEF\xBB\xBF{\"app\":\"x\"}");
  EXPECT_EQ(shell::read_shell_config(other / "app"), ShellConfig{});
  // Replaces the file at the same path with valid text, which shows that the defaults above came
  // from its content and not from its place. The final newline is plain whitespace to the parser.
  write_text(other / "shell.json", "{\"app\":\"x\"}\n");
  EXPECT_EQ(shell::read_shell_config(other / "app").app, "x");
}

// Only a regular file is read: a FIFO or a device in its place gives defaults at once.
TEST_F(ShellConfigFiles, ProblemsOfAFileThatIsThere) {
  const fs::path file = dir_ / "shell.json";
  const std::string path = file.string();
  // One string serves all the steps below. The comparisons are exact, so each new message has to
  // replace the one before and not be appended to it.
  std::string problem;
  EXPECT_EQ(shell::read_shell_config(dir_ / "app", &problem), ShellConfig{});
  EXPECT_EQ(problem, "");  // no file: nothing to say

  fs::create_directory(file);
  EXPECT_EQ(shell::read_shell_config(dir_ / "app", &problem), ShellConfig{});
  EXPECT_EQ(problem, path + ": is a folder; using the default settings");
  // Each step clears the name first, as mkfifo and create_symlink fail when it is already taken.
  fs::remove(file);

  // A plain open of a FIFO for reading waits for a writer, and none ever comes here, so the type
  // has to be known before the file is read in the usual way.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(shell::read_shell_config(dir_ / "app", &problem), ShellConfig{});
  EXPECT_EQ(problem, path + ": is not a regular file; using the default settings");
  fs::remove(file);

  // Reading /dev/zero never reaches an end. The link also shows that the type checked is that of
  // the target and not of the link.
  fs::create_symlink("/dev/zero", file);
  EXPECT_EQ(shell::read_shell_config(dir_ / "app", &problem), ShellConfig{});
  EXPECT_EQ(problem, path + ": is not a regular file; using the default settings");
  fs::remove(file);

  write_text(file, R"({"suite":"yes"})");
  EXPECT_EQ(shell::read_shell_config(dir_ / "app", &problem), ShellConfig{});
  // The parser's own message is wrapped: the path in front, and behind it the note that the
  // defaults are in use.
  EXPECT_EQ(problem, path + R"(: "suite" must be true or false; using the default settings)");
}

}  // namespace
