#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "ipcwire/fd_io.h"
#include "platform/unique_fd.h"

namespace {

// Bytes stream through a pipe while the other side reads, whatever the pipe holds at once;
// files are read and written from their start, whatever the descriptor's offset.
TEST(FdIo, BytesCrossPipesAndFilesWhole) {
  for (const std::string& bytes : {std::string(), std::string("a\0b", 3), std::string(3 << 20, 'x')}) {
    int ends[2];
    ASSERT_EQ(ipcwire::stream_pipe(ends, bytes.size()), 0);
    platform::UniqueFd read_end(ends[0]), write_end(ends[1]);
    EXPECT_NE(fcntl(read_end.get(), F_GETFD) & FD_CLOEXEC, 0) << "no program the shell starts inherits it";
    int written = -1;
    std::thread writer([&] {
      written = ipcwire::write_at_start(write_end.get(), bytes.data(), bytes.size());
      write_end = platform::UniqueFd();
    });
    std::string back(bytes.size() + 10, '?');
    EXPECT_EQ(ipcwire::read_at_start(read_end.get(), back.data(), back.size()), static_cast<long long>(bytes.size()))
        << "a read stops at the end of the stream";
    writer.join();
    EXPECT_EQ(written, 0);
    back.resize(bytes.size());
    EXPECT_EQ(back, bytes);
  }
  char name[] = "/tmp/fd-io-XXXXXX";
  platform::UniqueFd file(mkstemp(name));
  ASSERT_TRUE(file);
  unlink(name);
  ASSERT_EQ(ipcwire::write_at_start(file.get(), "hello", 5), 0);
  ASSERT_EQ(lseek(file.get(), 3, SEEK_SET), 3);
  char back[8] = {};
  EXPECT_EQ(ipcwire::read_at_start(file.get(), back, sizeof back), 5);
  EXPECT_STREQ(back, "hello");
}

}  // namespace
