/*
 * Exercises the file operations against a real file system: stat and folder listings as JSON,
 * whole-file reads, path decoding, lower-casing for sort order, and replacement of files through a
 * temporary sibling that is renamed over the target. The write tests share one concern: a reader
 * must find either the old or the complete new content, and no temporary file may stay behind.
 * Several tests therefore list the folder afterwards, and two fork real processes to obtain
 * killed, finished and running writers. Failures are compared by their exact message text,
 * including the system error number.
 */
#include "files/file_ops.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// UTF-8 form of U+FFFD, the replacement character that stands in for bytes that are not valid
// UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";
const platform::Error kNotFound{"not_found", "No such file or directory (os error 2)"};

// Directory order is unspecified, so the names are sorted before comparing. Hidden entries are
// included, which is what makes a forgotten temporary file show up in the write tests.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets only the modification time; UTIME_OMIT leaves the access time alone. A failed ASSERT in
// here returns from this helper, not from the test that called it.
void set_mtime(const std::string& file, time_t sec, long nsec) {
  const timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << std::strerror(errno);
}

// The hidden sibling a write goes through: ".<name>.ox-<pid>-<nanos>.tmp", the name lossy UTF-8.
TEST(FileOpsTempName, Form) {
  TempDir dir("temp-name");
  const std::string pid = std::to_string(::getpid());
  // The second name is split into two literals because a hex escape takes all hex digits that
  // follow: "\xFFb" would be read as one oversized escape. Its invalid byte turns into U+FFFD in
  // the temporary name.
  const std::pair<std::string, std::string> cases[] = {{"plan.dxf", ".plan.dxf.ox-" + pid + "-"},
                                                       {"a\xFF"
                                                        "b",
                                                        ".a" + kFffd + "b.ox-" + pid + "-"}};
  for (const auto& [name, prefix] : cases) {
    auto file = files::open_write_target((dir.path() / name).string());
    ASSERT_TRUE(file) << file.error().message;
    const std::string temp = fs::path(file.value().temp_path()).filename().string();
    ASSERT_TRUE(temp.starts_with(prefix) && temp.ends_with(".tmp")) << temp;
    // What lies between the prefix and ".tmp" (4 characters) must be a plain number of at most
    // nine digits without leading zeros. The cleanup test further down relies on the same form:
    // there "-05.tmp" and a ten-digit number are not taken for leftovers.
    const std::string nanos = temp.substr(prefix.size(), temp.size() - prefix.size() - 4);
    EXPECT_TRUE(!nanos.empty() && nanos.size() <= 9 && std::all_of(nanos.begin(), nanos.end(), ::isdigit) &&
                (nanos == "0" || nanos[0] != '0'))
        << temp;
  }
}

// Escapes are decoded first and the result must be valid UTF-8: "%C3%A9" passes, "%C3" alone does
// not. The raw text may hold only ASCII, and control characters other than a tab are refused in
// the cases here. An empty path decodes to an empty path, which is different from a refusal.
TEST(FileOpsDecodePath, Table) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"%2Fp%2Fa%20b.txt", "/p/a b.txt"},
      {"%2fp%2F", "/p/"},
      {"/p/a+b.txt", "/p/a+b.txt"},  // "+" is not a blank here
      {"/p/%C3%A9", "/p/\xC3\xA9"},
      {"a\tb", "a\tb"},
      {"", ""},
      {"/p/a%", std::nullopt},
      {"/p/a%4", std::nullopt},
      {"/p/%G1", std::nullopt},
      {"/p/%1G", std::nullopt},
      {"%FF", std::nullopt},        // not UTF-8
      {"%C3", std::nullopt},        // cut-off sequence
      {"%ED%A0%80", std::nullopt},  // surrogate
      {"/p/\x01", std::nullopt},
      {"/p/\x7F", std::nullopt},
      {"/p/\xC3\xA9", std::nullopt},  // raw non-ASCII bytes
      {"/p/a\nb", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(files::decode_ox_path(in), out) << in;
}

// Google Test builds a new fixture object for each test, so each one starts with its own temporary
// folder, and checks on the full folder content see only that test's files.
class FileOpsFs : public ::testing::Test {
 protected:
  TempDir tmp{"file-ops-test"};
};

TEST_F(FileOpsFs, StatGivesSizeAndMillisecondTime) {
  const std::string file = tmp / "a.bin";
  write_text(file, "hello");
  // 1 s and 500,999,999 ns are 1500.999999 ms; cutting gives 1500.0, where rounding would give
  // 1501.0.
  set_mtime(file, 1, 500999999);  // sub-millisecond part dropped
  EXPECT_EQ(files::stat_json(file), R"({"size":5,"mtime":1500.0})");

  set_mtime(file, 1700000000, 123456789);
  EXPECT_EQ(files::stat_json(file), R"({"size":5,"mtime":1700000000123.0})");

  // A time before 1970 has no value in this form: the time becomes null, but the size is still
  // reported.
  set_mtime(file, -10, 0);
  EXPECT_EQ(files::stat_json(file), R"({"size":5,"mtime":null})");
}

// Links are followed: the good link reports the 3 bytes and the time of its target, and a broken
// one counts as missing. Folders, devices and absent paths all give the same null, not an error.
TEST_F(FileOpsFs, StatNullForAnythingButARegularFile) {
  const std::string file = tmp / "f.txt";
  write_text(file, "abc");
  set_mtime(file, 2, 0);
  ASSERT_EQ(::symlink(file.c_str(), (tmp / "good-link").c_str()), 0);
  ASSERT_EQ(::symlink((tmp / "gone").c_str(), (tmp / "broken-link").c_str()), 0);
  fs::create_directory(tmp / "dir");

  EXPECT_EQ(files::stat_json(tmp / "good-link"), R"({"size":3,"mtime":2000.0})");
  EXPECT_EQ(files::stat_json(tmp / "broken-link"), "null");
  EXPECT_EQ(files::stat_json(tmp / "dir"), "null");
  EXPECT_EQ(files::stat_json(tmp / "missing"), "null");
  EXPECT_EQ(files::stat_json("/dev/null"), "null");
  // Taken as a C string, this path would end at the NUL and name the existing f.txt. The null
  // shows that it is not cut short there.
  EXPECT_EQ(files::stat_json(file + std::string(1, '\0') + "x"), "null");
}

// A link to a folder is not followed here, so "alpha" is listed with dir false and sorts among the
// files. Case is ignored for the order only: "a.txt" comes before "alpha" because "." sorts before
// "l", while the output keeps "A.txt".
TEST_F(FileOpsFs, ListPutsFoldersFirstThenLowerCaseOrder) {
  write_text(tmp / "b.txt", "");
  write_text(tmp / "A.txt", "");
  fs::create_directory(tmp / "Zeta");
  ASSERT_EQ(::symlink((tmp / "Zeta").c_str(), (tmp / "alpha").c_str()), 0);
  const auto list = files::list_dir_json(tmp.path().string());
  ASSERT_TRUE(list.ok()) << list.error().message;
  EXPECT_EQ(list.value(), R"([{"name":"Zeta","dir":true},{"name":"A.txt","dir":false},)"
                          R"({"name":"alpha","dir":false},{"name":"b.txt","dir":false}])");
}

TEST_F(FileOpsFs, ListNamesAndFinalSigma) {
  // Lower-cased, "ΑΣ" ends in a final sigma and so sorts before "ας_"; "ασ" keeps its σ.
  for (const char* name : {"\xCE\xB1\xCF\x83", "\xCE\xB1\xCF\x82_", "\xCE\x91\xCE\xA3", ".hidden", "\xFF.bin"})
    write_text(tmp / name, "");
  const auto list = files::list_dir_json(tmp.path().string());
  ASSERT_TRUE(list.ok()) << list.error().message;
  EXPECT_EQ(list.value(),
            "[{\"name\":\".hidden\",\"dir\":false},"
            "{\"name\":\"\xCE\x91\xCE\xA3\",\"dir\":false},"
            "{\"name\":\"\xCE\xB1\xCF\x82_\",\"dir\":false},"
            "{\"name\":\"\xCE\xB1\xCF\x83\",\"dir\":false},"
            "{\"name\":\"" +
                kFffd + ".bin\",\"dir\":false}]");
}

// A folder with no entries is a success with an empty array; only a path that cannot be opened as
// a folder gives an error.
TEST_F(FileOpsFs, ListFailures) {
  fs::create_directory(tmp / "empty");
  write_text(tmp / "file", "x");
  EXPECT_EQ(files::list_dir_json(tmp / "empty").value(), "[]");
  EXPECT_EQ(files::list_dir_json(tmp / "file").error().message, "Not a directory (os error 20)");
  EXPECT_EQ(files::list_dir_json(tmp / "missing").error(), kNotFound);
}

// Lower-casing is more than a table of single letters: a capital sigma depends on its neighbours,
// "İ" grows into two code points, the title-case "ǅ" has a lower form, and so do Roman numerals
// and circled letters.
TEST(FileOpsLowerCase, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"ΟΔΟΣ", "οδος"},
      {"ΟΔΟΣ.", "οδος."},        // "." is case-ignorable: still the end of the word
      {"ΟΔΟΣ.txt", "οδοσ.txt"},  // a cased letter follows past the "."
      {"Σ", "σ"},                // nothing cased before it
      {"ΑΣΑ", "ασα"},
      {"Α'Σ", "α'ς"},
      {"ΑΣ\xCC\x81", "ας\xCC\x81"},  // a combining mark after it is ignorable
      {"İ", "i\xCC\x87"},
      {"ǅ", "ǆ"},
      {"ⅫⒶ", "ⅻⓐ"},
      {"Straße ÄÖÜ", "straße äöü"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(files::unicode_lowercase(in), out) << in;
}

TEST_F(FileOpsFs, ReadWholeFiles) {
  // The explicit length 5 keeps the NUL inside the string; without it the content would end after
  // "a". Together with the invalid byte this shows that files are read as bytes, not as text.
  const std::string bytes("a\0b\xFF\n", 5);
  write_text(tmp / "bin", bytes);
  write_text(tmp / "empty", "");
  fs::create_directory(tmp / "dir");

  EXPECT_EQ(files::read_file_blocking(tmp / "bin").value(), bytes);
  EXPECT_EQ(files::read_file_blocking(tmp / "empty").value(), "");
  EXPECT_EQ(files::read_file_blocking(tmp / "dir").error().message, "Is a directory (os error 21)");
  EXPECT_EQ(files::read_file_blocking(tmp / "missing").error(), kNotFound);
  // The NUL comes after the name of an existing file, so a path cut at that point would read "bin"
  // successfully instead of failing.
  EXPECT_EQ(files::read_file_blocking(tmp / "bin" + std::string(1, '\0')).error().message,
            "file name contained an unexpected NUL byte");
}

// Opening a FIFO for reading waits for a writer, and reading a device may never end: neither
// may hold a worker, whether the file is read whole or opened to be handed to the page.
TEST_F(FileOpsFs, ReadRefusesWhatIsNotARegularFile) {
  const std::string fifo = tmp / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  ASSERT_EQ(::symlink(fifo.c_str(), (tmp / "to-pipe").c_str()), 0) << std::strerror(errno);
  // Text for EINVAL, expected for pipes and devices alike, also when a link leads to them.
  const std::string kInvalid = "Invalid argument (os error 22)";
  const std::pair<std::string, std::string> cases[] = {
      {fifo, kInvalid}, {tmp / "to-pipe", kInvalid}, {"/dev/zero", kInvalid}, {"/dev/null", kInvalid}};
  using Read = std::function<std::string(const std::string&)>;
  // Both functions are wrapped to the same signature: the error text on failure, or a marker in
  // brackets on success. A wrongly accepted path then shows up as a plain text mismatch.
  const std::pair<const char*, Read> readers[] = {
      {"read_file_blocking",
       [](const std::string& p) {
         auto r = files::read_file_blocking(p);
         return r ? std::string("(read)") : r.error().message;
       }},
      {"open_regular_blocking",
       [](const std::string& p) {
         auto r = files::open_regular_blocking(p);
         return r ? std::string("(opened)") : r.error().message;
       }},
  };
  for (const auto& [reader_name, read] : readers)
    for (const auto& [path, text] : cases) {
      // The read runs in its own thread, so that a blocked open becomes a reported failure after
      // five seconds and does not hang the whole test run.
      std::promise<std::string> done;
      auto answer = done.get_future();
      std::thread reader([&done, &read, path = path] { done.set_value(read(path)); });
      if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << reader_name << " " << path << ": the read blocked";
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // a writer lets a blocked open go on
      }
      // The thread borrows the promise and the reader by reference, so it must be joined before
      // either goes out of scope.
      reader.join();
      EXPECT_EQ(answer.get(), text) << reader_name << " " << path;
    }
}

// Files under /proc have content although stat gives no length. Reading must go on to the end of
// the stream; trusting the reported size would return an empty string.
TEST_F(FileOpsFs, ReadFileOfUnknownSize) {
  const auto self = files::read_file_blocking("/proc/self/status");  // reports size 0
  ASSERT_TRUE(self.ok()) << self.error().message;
  EXPECT_NE(self.value().find("Pid:"), std::string::npos);
}

TEST_F(FileOpsFs, WriteKeepsAReplacedFilesModeAndGivesANewOneTheUmasks) {
  const std::string target = tmp / "plan.dxf";
  write_text(target, "old content");
  // Mode 0600 differs from what a new file gets under a common umask such as 022 (0644), so a
  // replacement that lost the old mode would be noticed.
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(files::write_file_blocking(target, "new").ok());
  EXPECT_EQ(read_text(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const std::string fresh = tmp / "fresh.dxf";
  ASSERT_TRUE(files::write_file_blocking(fresh, "x").ok());
  // The umask can only be read by setting it, so it is set to 0 and put back at once. With 022,
  // the expected mode below is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"fresh.dxf", "plan.dxf"}));  // no temporary file left
}

// Both threads run in one process, so the process ID in the temporary name cannot keep them apart.
// If they shared one temporary file, the target could end up with parts of each.
TEST_F(FileOpsFs, ConcurrentWritesOfOnePathLeaveOneWholeContent) {
  const std::string target = tmp / "race.bin";
  // Two equally long contents of a single repeated letter: a mix has the right size but equals
  // neither string.
  const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> failures = 0;
    std::thread one([&] { failures += !files::write_file_blocking(target, a).ok(); });
    std::thread two([&] { failures += !files::write_file_blocking(target, b).ok(); });
    one.join();
    two.join();
    EXPECT_EQ(failures, 0);
    const std::string got = read_text(target);
    EXPECT_TRUE(got == a || got == b) << "round " << round << ": a mix of both writes";
  }
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"race.bin"});
}

// The rename puts a regular file where the link was. Writing through the link would instead change
// real.txt, which must keep its content.
TEST_F(FileOpsFs, WriteReplacesALinkNotItsTarget) {
  const std::string real = tmp / "real.txt";
  const std::string link = tmp / "link.txt";
  write_text(real, "original");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(files::write_file_blocking(link, "replaced").ok());

  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_text(link), "replaced");
  EXPECT_EQ(read_text(real), "original");
}

// Empty content is a valid write and must leave a file of zero bytes, not the old text.
TEST_F(FileOpsFs, WriteEmptyAndNewFiles) {
  const std::string existing = tmp / "full.txt";
  write_text(existing, "something");
  ASSERT_TRUE(files::write_file_blocking(existing, "").ok());
  EXPECT_EQ(fs::file_size(existing), 0u);

  ASSERT_TRUE(files::write_file_blocking(tmp / "new.txt", "fresh").ok());
  EXPECT_EQ(read_text(tmp / "new.txt"), "fresh");
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"full.txt", "new.txt"}));
}

TEST_F(FileOpsFs, WriteFailuresLeaveNothingBehind) {
  // The temporary file belongs in the target's folder, so a missing folder already fails there; it
  // is not created.
  const auto missing = files::write_file_blocking(tmp / "no-such-folder/x.txt", "data");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), kNotFound);

  // The rename fails after the temporary file was written: it must be removed again.
  fs::create_directory(tmp / "occupied");
  write_text(tmp / "occupied/keep", "k");
  const auto onto_folder = files::write_file_blocking(tmp / "occupied", "data");
  ASSERT_FALSE(onto_folder.ok());
  EXPECT_EQ(onto_folder.error().message, "Is a directory (os error 21)");
  EXPECT_EQ(read_text(tmp / "occupied/keep"), "k");

  // Cut at the NUL, this path would name a file "a" and the write would succeed. The folder
  // listing at the end confirms that no such file appeared.
  const auto nul = files::write_file_blocking(tmp / "a" + std::string(1, '\0') + "b", "data");
  EXPECT_EQ(nul.error().message, "file name contained an unexpected NUL byte");

  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"occupied"});
}

// The root and the empty path have no parent folder. "/tmp/.." has one, but its last component is
// not a name that a file could take.
TEST(FileOpsWrite, PathsWithoutFolderOrName) {
  EXPECT_EQ(files::write_file_blocking("/", "x").error().message, "no folder");
  EXPECT_EQ(files::write_file_blocking("", "x").error().message, "no folder");
  EXPECT_EQ(files::write_file_blocking("/tmp/..", "x").error().message, "no file name");
}

// A writer killed at any moment leaves the target with either its old or its complete new
// content; what it left behind goes with the next write.
TEST_F(FileOpsFs, KilledWriterLeavesOldOrNewContent) {
  // Old content is 2 MiB of one letter, new content 16 MiB of a repeating alphabet. They differ in
  // size and bytes, so a partial write equals neither, and the larger one leaves time for the kill
  // to land in the middle.
  const std::string target = tmp / "doc.bin";
  const std::string old_content(2 << 20, 'o');
  std::string new_content(16 << 20, '\0');
  for (std::size_t i = 0; i < new_content.size(); ++i) new_content[i] = static_cast<char>('a' + i % 26);

  // One undisturbed write is timed, because the kill moments must fit the speed of the machine
  // that runs the test.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(files::write_file_blocking(target, new_content).ok());
  const auto full_write_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();

  std::mt19937 random(12345);
  // Delays run from 0 to one and a half times the full write, with an upper end of at least 1000
  // µs. If a write takes 20,000 µs they reach 30,000, so kills can land before, during and after
  // it.
  std::uniform_int_distribution<long> delay(0, std::max<long>(1000, full_write_us * 3 / 2));
  int saw_old = 0, saw_new = 0;
  for (int run = 0; run < 30; ++run) {
    // Restores the old content for this run and also clears what the previous killed child left
    // behind.
    ASSERT_TRUE(files::write_file_blocking(target, old_content).ok());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs neither the destructors nor the exit handlers it
    // inherited from the test process.
    if (child == 0) _exit(files::write_file_blocking(target, new_content).ok() ? 0 : 1);
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting makes sure that the child has stopped before the target is read, and releases its
    // process ID, which a dead but unreaped child would still hold.
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const auto now = files::read_file_blocking(target);
    ASSERT_TRUE(now.ok()) << now.error().message;
    const bool is_old = now.value() == old_content;
    const bool is_new = now.value() == new_content;
    ASSERT_TRUE(is_old || is_new) << "run " << run << ": " << now.value().size() << " bytes";
    (is_old ? saw_old : saw_new)++;
  }
  // How many runs saw each content depends on timing, so the counts are recorded with the result
  // but not asserted.
  RecordProperty("old", saw_old);
  RecordProperty("new", saw_new);

  // The last run may have left a temporary file. One more write must sweep it, leaving only the
  // target in the folder.
  ASSERT_TRUE(files::write_file_blocking(target, "last").ok());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp.path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"doc.bin"});
}

// Only leftovers of writers that no longer run, of this target, in the exact form, and only
// regular files: everything else stays.
TEST_F(FileOpsFs, WriteRemovesOnlyDeadWritersLeftovers) {
  // A child that exits at once and is reaped gives a process ID that was real but no longer runs.
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  // This child sleeps until it is killed, so its process ID stays in use during the write under
  // test.
  const pid_t live = ::fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    ::pause();
    _exit(0);
  }
  const std::string d = std::to_string(dead), l = std::to_string(live), self = std::to_string(::getpid());

  // The accepted range of the number at both ends: 0 and the largest nine-digit value.
  const std::vector<std::string> removed = {".a.txt.ox-" + d + "-0.tmp", ".a.txt.ox-" + d + "-999999999.tmp",
                                            ".a.txt.ox-" + d + "-12.tmp"};
  // Names from a finished process that still stay each break the form in one place: text after
  // ".tmp", a leading zero in either number, a missing number, ten digits, a prefix before the
  // dot, or a third number.
  const std::vector<std::string> kept = {
      ".a.txt.ox-" + l + "-5.tmp",     // a writer still running
      ".a.txt.ox-" + self + "-5.tmp",  // this process: a write may be under way
      ".b.txt.ox-" + d + "-5.tmp",     // another target
      ".a.txt.ox-" + d + "-5.tmp~",  ".a.txt.ox-" + d + "-5.tmpx", ".a.txt.ox-" + d + "-05.tmp",
      ".a.txt.ox-" + d + "-.tmp",    ".a.txt.ox--5.tmp",          ".a.txt.ox-0" + d + "-5.tmp",
      ".a.txt.ox-" + d + "-1234567890.tmp", "x.a.txt.ox-" + d + "-5.tmp", ".a.txt.ox-" + d + "-5-6.tmp",
  };
  for (const auto& name : removed) write_text(tmp / name, "left");
  for (const auto& name : kept) write_text(tmp / name, "keep");
  // This name and the next fit the pattern exactly and carry the finished process ID, so only the
  // type of the entry keeps them from being removed.
  fs::create_directory(tmp / (".a.txt.ox-" + d + "-7.tmp"));                           // a folder
  fs::create_symlink(tmp / "precious", tmp / (".a.txt.ox-" + d + "-8.tmp"));          // a link
  write_text(tmp / "precious", "p");

  // The write does the sweep. The sleeping child may be killed only afterwards, or its file would
  // count as a leftover too.
  ASSERT_TRUE(files::write_file_blocking(tmp / "a.txt", "new").ok());
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);

  for (const auto& name : removed) EXPECT_FALSE(fs::exists(tmp / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(read_text(tmp / name), "keep") << name;
  EXPECT_TRUE(fs::is_directory(tmp / (".a.txt.ox-" + d + "-7.tmp")));
  EXPECT_TRUE(fs::is_symlink(tmp / (".a.txt.ox-" + d + "-8.tmp")));
  EXPECT_EQ(read_text(tmp / "precious"), "p");
  EXPECT_EQ(read_text(tmp / "a.txt"), "new");
}

}  // namespace
