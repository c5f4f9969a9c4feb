#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_read.h"
#include "test_support.h"

namespace {

class FileRead : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    test_support::write_text(path, bytes);
    return path;
  }
  test_support::TempDir dir_{"orlith-file-read"};
};

// Sizes around the point where a read goes straight into the string or through a buffer.
TEST_F(FileRead, EverySizeReadsWhole) {
  for (std::size_t size : {0ul, 1ul, 2048ul, 65535ul, 65536ul, 65537ul, 3ul * 1024 * 1024 + 7}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    const auto read = platform::read_whole_file(write("f" + std::to_string(size), bytes), true);
    EXPECT_EQ(read.error, 0) << size;
    EXPECT_TRUE(read.data == bytes) << size << " bytes read as " << read.data.size();
  }
}

// A file whose size says nothing (procfs) is still read to its end.
TEST_F(FileRead, SizeZeroFilesAreReadToTheirEnd) {
  const auto read = platform::read_whole_file("/proc/self/status", false);
  EXPECT_EQ(read.error, 0);
  EXPECT_NE(read.data.find("VmRSS"), std::string::npos);
}

TEST_F(FileRead, OnlyRegularFilesWhenAsked) {
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(platform::read_whole_file(fifo, true).error, EINVAL);
  EXPECT_EQ(platform::read_whole_file(dir_.path().string(), true).error, EISDIR);
  EXPECT_EQ(platform::read_whole_file(dir_ / "missing", true).error, ENOENT);
}

TEST(StateFileRead, RegularFilesOfBoundedSizeOnly) {
  test_support::TempDir dir("orlith-state-file");
  const auto plain = dir.path() / "plain.json";
  test_support::write_text(plain, "{}");
  auto read = platform::read_state_file(plain);
  EXPECT_EQ(read.error, 0);
  EXPECT_EQ(read.data, "{}");
  EXPECT_EQ(platform::read_state_file(dir.path() / "missing.json").error, ENOENT);

  // Neither a FIFO nor a device holds or fills the reader; a folder fails as a folder.
  const auto fifo = dir.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(platform::read_state_file(fifo).error, EINVAL);
  const auto zero = dir.path() / "zero.json";
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  EXPECT_EQ(platform::read_state_file(zero).error, EINVAL);
  EXPECT_EQ(platform::read_state_file(dir.path()).error, EISDIR);

  // A file past the limit is refused by its size before it is read.
  const auto huge = dir.path() / "huge.json";
  test_support::write_text(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), platform::kStateFileLimit + 1), 0);
  read = platform::read_state_file(huge);
  EXPECT_EQ(read.error, EFBIG);
  EXPECT_TRUE(read.data.empty());
  ASSERT_EQ(::truncate(huge.c_str(), 8), 0);
  EXPECT_EQ(platform::read_whole_file(huge.string(), true, 8).error, 0);
  EXPECT_EQ(platform::read_whole_file(huge.string(), true, 7).error, EFBIG);
  // A file that tells no size is stopped once it passes the limit.
  EXPECT_EQ(platform::read_whole_file("/proc/self/status", false, 16).error, EFBIG);
  EXPECT_EQ(platform::read_whole_file("/proc/self/status", false).error, 0);
}

}  // namespace
