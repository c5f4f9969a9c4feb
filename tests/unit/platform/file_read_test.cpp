#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_read.h"

namespace {

namespace fs = std::filesystem;

class FileRead : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orlith-file-read-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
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
  const auto fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(platform::read_whole_file(fifo, true).error, EINVAL);
  EXPECT_EQ(platform::read_whole_file(dir_.string(), true).error, EISDIR);
  EXPECT_EQ(platform::read_whole_file((dir_ / "missing").string(), true).error, ENOENT);
}

}  // namespace
