#include "files/io_error.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using platform::Error;

// The codes a page tells failures apart by, and the failures that have none.
TEST(IoError, CodesAndTexts) {
  EXPECT_EQ(files::io_error(ENOENT), (Error{"not_found", "No such file or directory (os error 2)"}));
  EXPECT_EQ(files::io_error(EACCES), (Error{"permission_denied", "Permission denied (os error 13)"}));
  EXPECT_EQ(files::io_error(EPERM), (Error{"permission_denied", "Operation not permitted (os error 1)"}));
  EXPECT_EQ(files::io_error(EISDIR), Error{"Is a directory (os error 21)"});
  EXPECT_EQ(files::io_error(ENOTDIR), Error{"Not a directory (os error 20)"});
}

}  // namespace
