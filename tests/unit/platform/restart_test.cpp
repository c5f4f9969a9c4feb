// The exec at the end of a restart, in a forked child: the new program gets the same arguments,
// no descriptor of the old image but the standard three, and no blocked signal. (That the
// program's own path comes first is seen by the AppImage update's end-to-end test.)
#include "platform/restart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace {

TEST(Restart, ExecStartsTheProgramAfreshWithTheSameArguments) {
  test_support::TempDir dir("restart");
  const std::string out = dir / "out";
  // Reports its $0 and arguments, its open descriptors (ls itself adds the one it lists with)
  // and its blocked signals.
  const std::string script = "printf '%s|' \"$0\" \"$@\" > '" + out + "'; ls /proc/self/fd | wc -l >> '" + out +
                             "'; grep SigBlk /proc/self/status >> '" + out + "'";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Left open on purpose, without close-on-exec, and a signal blocked: the exec must undo both.
    ::open("/dev/null", O_RDONLY);
    ::open("/dev/null", O_RDONLY);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    platform::exec_program("/bin/sh", {"old-name", "-c", script, "zero", "a b", "--flag"});
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(test_support::read_text(out), "zero|a b|--flag|4\nSigBlk:\t0000000000000000\n");
}

TEST(Restart, AFailedExecEndsTheProcess) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) platform::exec_program("/nonexistent/program", {"x"});
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

}  // namespace
