// The sealed memory file a package arrives in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/update/package_bytes.h"

namespace {

TEST(PackageBytes, SealedAgainstEveryChange) {
  auto p = platform::PackageBytes::create();
  ASSERT_TRUE(p);
  auto& bytes = p.value();
  std::string big(3 * platform::PackageBytes::kChunk + 5, 'a');
  big[platform::PackageBytes::kChunk] = 'b';
  ASSERT_TRUE(bytes.append(big));
  ASSERT_TRUE(bytes.append("tail"));
  ASSERT_TRUE(bytes.seal());
  EXPECT_EQ(bytes.size(), big.size() + 4);
  EXPECT_EQ(bytes.head(3).value(), "aaa");
  std::string again;
  ASSERT_TRUE(bytes.read_chunks([&](std::string_view piece) {
    EXPECT_LE(piece.size(), platform::PackageBytes::kChunk);
    again += piece;
    return platform::ok_status();
  }));
  EXPECT_EQ(again, big + "tail");
  EXPECT_EQ(bytes.view().value().bytes(), big + "tail");
  EXPECT_FALSE(bytes.append("more"));
  // Not through its descriptor, nor reopened by the path other processes are given.
  EXPECT_LT(::pwrite(bytes.fd(), "x", 1, 0), 0);
  EXPECT_NE(::ftruncate(bytes.fd(), 1), 0);
  const int writer = ::open(bytes.path_for_others().c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  EXPECT_LT(::write(writer, "x", 1), 0);
  EXPECT_EQ(errno, EPERM);
  EXPECT_NE(::ftruncate(writer, 0), 0);
  ::close(writer);
  const int reader = ::open(bytes.path_for_others().c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  char first = 0;
  EXPECT_EQ(::read(reader, &first, 1), 1);
  EXPECT_EQ(first, 'a');
  ::close(reader);
}

// Before the seals another process of the user can open the file by the path the package tool
// is given; bytes it adds after the received ones would be installed without being checked.
TEST(PackageBytes, SealRefusesBytesAddedByAnotherWriter) {
  struct Case {
    const char* what;
    off_t at;
  } cases[] = {{"right after the received bytes", 7}, {"far beyond them", off_t(1) << 30}};
  for (const auto& c : cases) {
    auto p = platform::PackageBytes::create();
    ASSERT_TRUE(p);
    auto& bytes = p.value();
    ASSERT_TRUE(bytes.append("package"));
    const int other = ::open(bytes.path_for_others().c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::pwrite(other, "evil", 4, c.at), 4);
    ::close(other);
    auto got = bytes.seal();
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().message, "the package was changed by another process while it was received");
  }
}

}  // namespace
