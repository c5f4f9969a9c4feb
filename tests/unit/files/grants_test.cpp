/*
 * Checks which paths the app may touch. Paths are normalized and granted as single files or as
 * whole folders, newest first, and is_allowed then compares text with those two lists. Given a
 * file name, Grants loads the lists at construction and writes them back as JSON after a grant;
 * given none, it works in memory alone. The tests cover path comparison, the extra folder grant
 * for sheet sets, the size limits, the JSON form, and grants made from several threads.
 */
#include "files/grants.h"

#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using files::GrantList;
using files::Grants;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// UTF-8 form of U+FFFD, used both as a legitimate character in a name and as the mark left by
// lossy conversion.
const std::string kFffd = "\xEF\xBF\xBD";

// Normalizing only removes trailing slashes; the rest of the text stays as given, and no link or
// "." is resolved. Refused are relative paths, anything that names the root, whole ".." components
// and invalid UTF-8. So "/home/u/a.txt///" loses its three slashes, but "//home//u/" keeps its
// double ones.
TEST(GrantsNormalize, Table) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"/home/u/a.txt/", "/home/u/a.txt"},
      {"/home/u/a.txt///", "/home/u/a.txt"},
      {"/home/u/./a.txt", "/home/u/./a.txt"},  // "." stays
      {"//home//u/", "//home//u"},             // repeated separators stay
      {"/Home/U", "/Home/U"},
      {"/a/.", "/a/."},
      {"/./a", "/./a"},
      {"/..a/b../...", "/..a/b../..."},  // only a whole ".." component is refused
      {"/a/\xF0\x9F\x98\x80", "/a/\xF0\x9F\x98\x80"},
      {"/a/" + kFffd, "/a/" + kFffd},  // a real U+FFFD in a name is a name like any other
      {"/a/\xFF", std::nullopt},         // not UTF-8: no text carries it exactly
      {"/a/\xE2\x82/b", std::nullopt},
      {"/a/\xC0\xAF", std::nullopt},
      {"/", std::nullopt},
      {"///", std::nullopt},
      {"/.", std::nullopt},  // names the root
      {"//././/", std::nullopt},
      {"", std::nullopt},
      {"home/u", std::nullopt},
      {"./a", std::nullopt},
      {"/home/u/docs/../secret", std::nullopt},
      {"/a/..", std::nullopt},
      {"/a/../", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(files::normalize_path(c.in), c.out) << c.in;
}

TEST(GrantsNormalize, NameThatIsNotUtf8GrantsNothing) {
  // Kept with U+FFFD, "/p/\xFF" would also grant a folder really named "/p/\uFFFD".
  Grants grants(std::nullopt);
  // Covers an invalid byte at the end, before a trailing slash, in a parent folder and inside a
  // sheet-set path, where granting the file could also have granted its folder. Both calls must
  // leave the lists empty.
  for (const std::string path : {"/p/\xFF", "/p/\xFF/", "/p/\xFF/set.oxsheets", "/p/a\x80.txt"}) {
    grants.add_folder_grant(path);
    grants.grant_path(path);
  }
  EXPECT_EQ(grants.snapshot(), GrantList{});
  EXPECT_FALSE(grants.is_allowed("/p/" + kFffd + "/x"));
  EXPECT_FALSE(grants.is_allowed("/p/\xFF/x"));
}

// One U+FFFD replaces the longest run that could still have begun a valid character. The cut-off
// "\xF0\x9F\x98" is such a run and gives one mark, whereas "\xED\xA0\x80" can never start a
// character and gives one mark for each of its three bytes.
TEST(GrantsNormalize, LossyUtf8ReplacesMaximalParts) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xC0\xAF", kFffd + kFffd},                          // overlong: both bytes invalid
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xF0\x9F\x98x", kFffd + "x"},
      {"a\x80z", "a" + kFffd + "z"},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(files::utf8_lossy(in), out);
}

// One file and one folder are granted before each test, both without a backing file, so nothing is
// loaded or saved.
class GrantsAllowed : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash is there on purpose: the grant is stored as "/home/u/a.txt" and matches
    // with or without it.
    grants.add_file_grant("/home/u/a.txt/");
    grants.add_folder_grant("/home/u/proj");
  }
  Grants grants{std::nullopt};
};

TEST_F(GrantsAllowed, Table) {
  // A folder grant ends at a component boundary: "/home/u/proj" covers "proj/x/y" but not
  // "project" or "proj2". Comparison is case-sensitive, and a whole ".." component refuses the
  // path even below a granted folder, while "..x" is an ordinary name.
  const std::pair<const char*, bool> cases[] = {
      {"/home/u/a.txt", true},
      {"/home/u/a.txt/", true},
      {"/home/u/./a.txt", false},  // a different text from the granted file
      {"/home/u/A.txt", false},
      {"/home/u/proj", true},
      {"/home/u/proj/", true},
      {"/home/u/proj/x/y", true},
      {"/home/u/proj/./x", true},
      {"/home/u/proj/..x", true},
      {"/home/u/project", false},
      {"/home/u/proj2", false},
      {"/home/u/Proj/x", false},
      {"/home/u", false},
      {"/home/u/proj/../secret", false},
      {"/home/u/proj/..", false},
      {"home/u/proj/x", false},
      {"/", false},
      {"", false},
  };
  for (const auto& [path, allowed] : cases) EXPECT_EQ(grants.is_allowed(path), allowed) << path;
}

// A file grant needs the same text, so "/home/u/./a.txt" does not match the granted file. A folder
// grant needs only its own text at the front, and that covers it here.
TEST_F(GrantsAllowed, DotPathAllowedThroughFolderOnly) {
  grants.add_folder_grant("/home/u");
  EXPECT_TRUE(grants.is_allowed("/home/u/./a.txt"));
}

// The normalized form serves only for the comparison; on success the caller gets back its own
// text, double and trailing slashes included.
TEST_F(GrantsAllowed, CheckAllowedAnswersPathAsGivenOrRefusal) {
  const auto ok = grants.check_allowed("/home/u/proj//x/");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), "/home/u/proj//x/");

  const auto refused = grants.check_allowed("/etc/passwd");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "not_allowed");
  EXPECT_EQ(refused.error().message, "the app can reach only files you opened or saved, or folders you chose");
}

// Unusable paths are ignored without an error by all three grant calls, and the existing lists
// stay exactly as they were.
TEST_F(GrantsAllowed, RootAndEmptyAreNeverGranted) {
  const GrantList before = grants.snapshot();
  for (const char* path : {"/", "", "///", "rel/a", "/a/../b"}) {
    grants.add_file_grant(path);
    grants.add_folder_grant(path);
    grants.grant_path(path);
  }
  EXPECT_EQ(grants.snapshot(), before);
  EXPECT_FALSE(grants.is_allowed("/"));
}

// grant_path adds the file, and for the extension "oxsheets" in any letter case also the folder
// that holds it.
TEST(GrantsSheetSet, FolderGrantedOnlyForSheetSets) {
  struct Case {
    const char* path;
    std::vector<std::string> files, dirs;
  };
  // The extension must match as a whole and have something before its dot: "/p/..oxsheets"
  // qualifies because the name before the last dot is ".", while "/p/.oxsheets" has nothing there.
  // For "/p//q/./a.oxsheets/" the folder is "/p//q": the "." next to the file name goes, the
  // double slash stays.
  const Case cases[] = {
      {"/p/Set.OXSHEETS", {"/p/Set.OXSHEETS"}, {"/p"}},
      {"/p/a.OxSheetS", {"/p/a.OxSheetS"}, {"/p"}},
      {"/p/..oxsheets", {"/p/..oxsheets"}, {"/p"}},
      {"/p//q/./a.oxsheets/", {"/p//q/./a.oxsheets"}, {"/p//q"}},  // folder from the path as given
      {"/p/.oxsheets", {"/p/.oxsheets"}, {}},                      // a hidden name, no extension
      {"/p/a.oxsheet", {"/p/a.oxsheet"}, {}},
      {"/p/a.oxsheetss", {"/p/a.oxsheetss"}, {}},
      {"/p/oxsheets", {"/p/oxsheets"}, {}},
      {"/x.oxsheets", {"/x.oxsheets"}, {}},  // the root is never a grant
  };
  for (const Case& c : cases) {
    Grants grants(std::nullopt);
    grants.grant_path(c.path);
    EXPECT_EQ(grants.snapshot(), (GrantList{c.files, c.dirs})) << c.path;
  }
}

// The folder grant reaches into subfolders, so files kept under "/p/parts" are open as well.
TEST(GrantsSheetSet, SheetSetFolderCoversItsFiles) {
  Grants grants(std::nullopt);
  grants.grant_path("/p/Set.oxsheets");
  EXPECT_TRUE(grants.is_allowed("/p/parts/a.dxf"));
  EXPECT_FALSE(grants.is_allowed("/q/a.dxf"));
}

TEST(GrantsLimits, FilesKeepTheNewestThousand) {
  Grants grants(std::nullopt);
  // The loop includes 1000, which makes 1001 grants, one more than the list holds.
  for (int i = 0; i <= 1000; ++i) grants.add_file_grant("/f/" + std::to_string(i));
  GrantList lists = grants.snapshot();
  ASSERT_EQ(lists.files.size(), 1000u);
  EXPECT_EQ(lists.files.front(), "/f/1000");
  EXPECT_EQ(lists.files.back(), "/f/1");  // /f/0, the oldest, was dropped
  EXPECT_FALSE(grants.is_allowed("/f/0"));

  // The trailing slash is removed before the search for duplicates. The old entry is therefore
  // moved and not added again, and the length stays at 1000.
  grants.add_file_grant("/f/500/");  // re-grant: moves to the front, drops nothing
  lists = grants.snapshot();
  ASSERT_EQ(lists.files.size(), 1000u);
  EXPECT_EQ(lists.files.front(), "/f/500");
  EXPECT_EQ(lists.files.back(), "/f/1");
  EXPECT_EQ(std::count(lists.files.begin(), lists.files.end(), "/f/500"), 1);
  EXPECT_TRUE(lists.dirs.empty());
}

// The two lists have separate limits: 101 folders push out "/d/0" as a folder, but the file grant
// of the same path is not touched.
TEST(GrantsLimits, FoldersKeepTheNewestHundredIndependently) {
  Grants grants(std::nullopt);
  grants.add_file_grant("/d/0");
  for (int i = 0; i <= 100; ++i) grants.add_folder_grant("/d/" + std::to_string(i));
  const GrantList lists = grants.snapshot();
  ASSERT_EQ(lists.dirs.size(), 100u);
  EXPECT_EQ(lists.dirs.front(), "/d/100");
  EXPECT_EQ(lists.dirs.back(), "/d/1");
  EXPECT_EQ(lists.files, std::vector<std::string>{"/d/0"});  // the same path may stand in both
}

// Written without any spaces, files before dirs. Quotes, backslashes and control characters are
// escaped, while "é" is written as its plain UTF-8 bytes.
TEST(GrantsFile, WrittenFormIsCompact) {
  EXPECT_EQ(files::grants_json({}), R"({"files":[],"dirs":[]})");
  EXPECT_EQ(files::grants_json({}).size(), 22u);
  EXPECT_EQ(files::grants_json({{"/a\"b\\c\n\x01\xC3\xA9", "/z"}, {"/d"}}),
            "{\"files\":[\"/a\\\"b\\\\c\\n\\u0001\xC3\xA9\",\"/z\"],\"dirs\":[\"/d\"]}");
}

// Reading is all or nothing: one wrong type, missing list or stray character gives two empty
// lists, not the part that could be read.
TEST(GrantsFile, ReadForms) {
  const GrantList some{{"/a", "/b"}, {"/d"}};
  struct Case {
    std::string text;
    GrantList expected;
  };
  const Case cases[] = {
      {R"({"files":["/a","/b"],"dirs":["/d"]})", some},
      {" \n\t{\"dirs\":[\"/d\"],\"x\":{\"files\":1,\"files\":2},\"files\":[\"/a\",\"/b\"]}\r\n", some},
      {R"([["/a","/b"],["/d"]])", some},
      {R"({"files":["/a","/b"],"dirs":["/d"],"files":[]})", {}},  // repeated member
      {R"({"fil\u0065s":["/a"],"dirs":[],"files":[]})", {}},
      {R"({"files":["/a","/b"]})", {}},  // no dirs
      {R"({"dirs":["/d"]})", {}},
      {R"({"files":["/a",1],"dirs":[]})", {}},
      {R"({"files":["/a"],"dirs":[null]})", {}},
      {R"({"files":null,"dirs":[]})", {}},
      {R"({"files":["/a"],"dirs":[]} x)", {}},  // text after the value
      {R"({"files":["/a"],"dirs":[]}{})", {}},
      {R"([["/a"]])", {}},
      {R"([["/a"],["/d"],[]])", {}},
      {"\xEF\xBB\xBF{\"files\":[],\"dirs\":[]}", {}},
      {std::string(R"({"files":["/a"],"dirs":[]})") + '\0', {}},
      {R"({"files":["/a"],"dirs":[],"z":)" + std::string(128, '[') + std::string(128, ']') + "}", {}},
      {R"({"files":["/a"],"dirs":[)", {}},
      {"", {}},
      {"null", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(files::parse_grants_json(c.text), c.expected) << c.text;
}

// The file is compared while the first object is still alive, so each grant must be saved when it
// is made and not at destruction. The second object then sees only what the file holds.
TEST(GrantsFile, GrantsPersistThroughTheFile) {
  TempDir tmp{"grants-test"};
  const fs::path file = tmp.path() / "data" / "deeper" / "grants.json";  // folders are created
  {
    Grants grants(file);
    EXPECT_TRUE(grants.snapshot().files.empty());
    grants.add_file_grant("/p/a \"q\".txt");
    grants.add_folder_grant("/p/dir/");
    grants.add_file_grant("/p/b.txt");
    EXPECT_EQ(read_text(file), R"({"files":["/p/b.txt","/p/a \"q\".txt"],"dirs":["/p/dir"]})");
  }
  Grants reloaded(file);
  EXPECT_EQ(reloaded.snapshot(), (GrantList{{"/p/b.txt", "/p/a \"q\".txt"}, {"/p/dir"}}));
  EXPECT_TRUE(reloaded.is_allowed("/p/dir/x"));
}

// Stored entries must already be in normalized form; they are not repaired. "/x/" would normalize
// to "/x", yet it is dropped, and so are relative paths, ".." paths and all spellings of the root.
TEST(GrantsFile, EntriesThatAreNotNormalizedPathsAreDropped) {
  TempDir tmp{"grants-test"};
  const fs::path file = tmp.path() / "grants.json";
  write_text(file, R"({"files":["rel","/x/","/f","/a/../b",""],"dirs":["","/","/.","//./","/ok/","/real","/./etc"]})");
  Grants grants(file);
  EXPECT_EQ(grants.snapshot(), (GrantList{{"/f"}, {"/real", "/./etc"}}));
  EXPECT_TRUE(grants.is_allowed("/real/z"));
  EXPECT_TRUE(grants.is_allowed("/./etc/hosts"));  // taken as stored: "." components stay
  for (const char* path : {"/x", "/ok/a", "/./home/u/secret", "/anything", "/a/b"})
    EXPECT_FALSE(grants.is_allowed(path)) << path;

  // The next grant rewrites the file from memory, which also removes the dropped entries from
  // disk.
  grants.add_file_grant("/n");
  EXPECT_EQ(read_text(file), R"({"files":["/n","/f"],"dirs":["/real","/./etc"]})");
  // The filtering happens in the parser itself, for the array form too, and here a bad entry costs
  // only itself and not the whole file.
  EXPECT_EQ(files::parse_grants_json(R"([["/.","/a"],["/"]])"), (GrantList{{"/a"}, {}}));
}

// A longer list in the file is loaded whole. Adding a file leaves all 150 folders in place; adding
// a folder puts "/d/new" first and cuts to 100, which leaves "/d/0" to "/d/98" behind it.
TEST(GrantsFile, LimitsApplyToFileEntriesOnlyAtTheNextGrantOfTheirKind) {
  TempDir tmp{"grants-test"};
  const fs::path file = tmp.path() / "grants.json";
  GrantList stored;
  for (int i = 0; i < 150; ++i) stored.dirs.push_back("/d/" + std::to_string(i));
  write_text(file, files::grants_json(stored));

  Grants grants(file);
  grants.add_file_grant("/f");
  EXPECT_EQ(files::parse_grants_json(read_text(file)).dirs.size(), 150u);
  grants.add_folder_grant("/d/new");
  const GrantList written = files::parse_grants_json(read_text(file));
  ASSERT_EQ(written.dirs.size(), 100u);
  EXPECT_EQ(written.dirs.front(), "/d/new");
  EXPECT_EQ(written.dirs.back(), "/d/98");
}

// A file without "dirs" loads as empty, and the next grant replaces it: "/a" is gone, and both
// lists are written even though one has no entries.
TEST(GrantsFile, MalformedFileStartsEmptyAndIsRewrittenInFull) {
  TempDir tmp{"grants-test"};
  const fs::path file = tmp.path() / "grants.json";
  write_text(file, R"({"files":["/a"]})");
  Grants grants(file);
  EXPECT_EQ(grants.snapshot(), GrantList{});
  grants.add_folder_grant("/d");
  EXPECT_EQ(read_text(file), R"({"files":[],"dirs":["/d"]})");
}

TEST(GrantsFile, UnwritableFileKeepsGrantsInMemory) {
  TempDir tmp{"grants-test"};
  // A regular file stands where a folder would be needed, so neither the folder nor the JSON file
  // can be created. The grant must still take effect in memory.
  write_text(tmp.path() / "blocker", "x");
  Grants grants(tmp.path() / "blocker" / "grants.json");  // its folder cannot exist
  grants.add_file_grant("/a");
  EXPECT_TRUE(grants.is_allowed("/a"));
}

// Eight threads add 50 different paths each, 400 in all and below the limit of 1000, so a smaller
// count means a lost update. The file must match the final lists, order included: an older state
// written last would show up here.
TEST(GrantsFile, ConcurrentGrantsLeaveAConsistentFile) {
  TempDir tmp{"grants-test"};
  const fs::path file = tmp.path() / "grants.json";
  Grants grants(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&grants, t] {
      for (int i = 0; i < 50; ++i) {
        grants.add_file_grant("/t" + std::to_string(t) + "/" + std::to_string(i));
        (void)grants.is_allowed("/t0/0");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const GrantList lists = grants.snapshot();
  EXPECT_EQ(lists.files.size(), 400u);
  EXPECT_EQ(files::parse_grants_json(read_text(file)), lists);
}

}  // namespace
