#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ipcwire/fd_io.h"
#include "platform/unique_fd.h"

namespace {

// Bytes handed to the other process are exactly those written: the memfd cannot be changed,
// grown or cut short afterwards, by either side.
TEST(FdIo, SealedMemfdHoldsTheBytesForGood) {
  for (const std::string& bytes : {std::string(), std::string("a\0b", 3), std::string(3 << 20, 'x')}) {
    platform::UniqueFd fd(ipcwire::sealed_memfd(bytes));
    ASSERT_TRUE(fd) << std::strerror(errno);
    std::string back(bytes.size() + 10, '?');
    EXPECT_EQ(ipcwire::read_at_start(fd.get(), back.data(), back.size()), static_cast<long long>(bytes.size()))
        << "a read past the end stops at it";
    back.resize(bytes.size());
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(pwrite(fd.get(), "z", 1, 0), -1);
    EXPECT_EQ(ftruncate(fd.get(), 1), -1);
    EXPECT_EQ(ftruncate(fd.get(), static_cast<off_t>(bytes.size()) + 1), -1);
    EXPECT_EQ(fcntl(fd.get(), F_ADD_SEALS, 0), -1) << "the seals themselves are sealed";
    EXPECT_NE(fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0) << "no program the shell starts inherits it";
  }
}

TEST(FdIo, ErrorTextOfTheSystem) {
  EXPECT_EQ(ipcwire::os_error_text(EIO), "Input/output error (os error 5)");
}

}  // namespace
