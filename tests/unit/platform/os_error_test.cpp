/*
 * Checks that os_error_text joins the system's message for an error number with the number itself,
 * also for a number without a message.
 */
#include "platform/os_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

TEST(OsError, SystemMessageAndNumber) {
  EXPECT_EQ(platform::os_error_text(EIO), "Input/output error (os error 5)");
  EXPECT_EQ(platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::os_error_text(EAGAIN), "Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(platform::os_error_text(123456), "Unknown error 123456 (os error 123456)");
}

}  // namespace
