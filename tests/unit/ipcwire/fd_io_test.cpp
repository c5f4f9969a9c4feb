/*
 * Checks the descriptor helpers that move whole buffers through pipes and files. One test sends
 * strings through stream_pipe() from a writer thread and then uses the same two calls on a file.
 * The other covers write_all() and read_all(), with and without an offset, and a read that signals
 * interrupt. Results set inside a thread are looked at only after its join.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "ipcwire/fd_io.h"
#include "platform/unique_fd.h"

namespace {

// Bytes stream through a pipe while the other side reads, whatever the pipe holds at once;
// files are read and written from their start, whatever the descriptor's offset.
TEST(FdIo, BytesCrossPipesAndFilesWhole) {
  // The sizes are nothing, three bytes with a NUL inside, and 3 << 20 = 3,145,728 bytes.
  for (const std::string& bytes : {std::string(), std::string("a\0b", 3), std::string(3 << 20, 'x')}) {
    int ends[2];
    ASSERT_EQ(ipcwire::stream_pipe(ends, bytes.size()), 0);
    platform::UniqueFd read_end(ends[0]), write_end(ends[1]);
    EXPECT_NE(fcntl(read_end.get(), F_GETFD) & FD_CLOEXEC, 0) << "no program the shell starts inherits it";
    int written = -1;
    // A write larger than the pipe's room blocks until the other side reads, so it needs its own
    // thread. Giving up write_end there ends the stream; without that the reader, which asks for
    // ten bytes more than are sent, would wait forever.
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
  // The open descriptor keeps the file alive, so no name is left in /tmp even if a later assertion
  // ends the test.
  unlink(name);
  ASSERT_EQ(ipcwire::write_at_start(file.get(), "hello", 5), 0);
  ASSERT_EQ(lseek(file.get(), 3, SEEK_SET), 3);
  char back[8] = {};
  // A read from the offset set above would return 2 bytes, "lo", instead of 5.
  EXPECT_EQ(ipcwire::read_at_start(file.get(), back, sizeof back), 5);
  EXPECT_STREQ(back, "hello");
}

// write_all and read_all: at the descriptor's offset or a given one, and on through a signal
// that interrupts a read waiting for its bytes.
TEST(FdIo, WholeReadsAndWritesAtOffsetsAndThroughSignals) {
  char name[] = "/tmp/fd-io-XXXXXX";
  platform::UniqueFd file(mkstemp(name));
  ASSERT_TRUE(file);
  unlink(name);
  ASSERT_EQ(ipcwire::write_all(file.get(), "hello", 5), 0);
  // The file is now 15 bytes long: "hello", five zero bytes, then "world" at offset 10.
  ASSERT_EQ(ipcwire::write_all(file.get(), "world", 5, 10), 0);
  EXPECT_EQ(lseek(file.get(), 0, SEEK_CUR), 5) << "a positioned write leaves the offset";
  char back[16] = {};
  EXPECT_EQ(ipcwire::read_all(file.get(), back, sizeof back, 10), 5) << "a read stops at the end";
  EXPECT_STREQ(back, "world");
  ASSERT_EQ(lseek(file.get(), 1, SEEK_SET), 1);
  std::memset(back, 0, sizeof back);
  EXPECT_EQ(ipcwire::read_all(file.get(), back, 4), 4);
  EXPECT_STREQ(back, "ello");

  struct sigaction quiet {}, old {};
  quiet.sa_handler = [](int) {};  // no SA_RESTART: a blocked read returns EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &old), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  platform::UniqueFd read_end(ends[0]), write_end(ends[1]);
  std::atomic<bool> reading{false};
  long long got = -1;
  char piped[8] = {};
  std::thread reader([&] {
    reading = true;
    got = ipcwire::read_all(read_end.get(), piped, 5);
  });
  while (!reading) std::this_thread::yield();
  // The flag is set just before the read begins, so one signal could come too early; several,
  // spaced apart, make it likely that some hit the blocked read.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pthread_kill(reader.native_handle(), SIGUSR1);
  }
  // The read wants 5 bytes and gets 2, so it must keep them through the next signal and go on for
  // the other 3.
  ASSERT_EQ(ipcwire::write_all(write_end.get(), "ab", 2), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pthread_kill(reader.native_handle(), SIGUSR1);
  ASSERT_EQ(ipcwire::write_all(write_end.get(), "cde", 3), 0);
  reader.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(got, 5);
  EXPECT_STREQ(piped, "abcde");
}


}  // namespace
