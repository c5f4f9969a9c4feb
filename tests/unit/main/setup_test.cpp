#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/setup.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;
using test_support::TempDir;
using test_support::write_text;

// root/
//   up.dxf
//   other/abs.dxf
//   work/            the working folder
//     a.dxf  b.dxf  -opt.dxf  sub/  fifo
//     link.dxf -> root/other/abs.dxf     dirlink -> sub     dangling -> root/gone.dxf
class LaunchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work / "sub");
    fs::create_directories(tmp.path() / "other");
    for (const fs::path& f :
         {tmp.path() / "up.dxf", tmp.path() / "other" / "abs.dxf", work / "a.dxf", work / "b.dxf", work / "-opt.dxf"})
      write_text(f, "0\nSECTION\n");
    fs::create_symlink(tmp.path() / "other" / "abs.dxf", work / "link.dxf");
    fs::create_directory_symlink(work / "sub", work / "dirlink");
    fs::create_symlink(tmp.path() / "gone.dxf", work / "dangling");
    ASSERT_EQ(::mkfifo((work / "fifo").c_str(), 0600), 0);
  }

  TempDir tmp{"launch-files-test"};
  const fs::path work = tmp.path() / "work";
  const std::string cwd = work.string();
  const std::string abs = (tmp.path() / "other" / "abs.dxf").string();
};

TEST_F(LaunchFiles, MixedCommandLine) {
  const Paths args{"-v",        abs,      "a.dxf", (work / "sub").string(), (tmp.path() / "missing.dxf").string(),
                   "../up.dxf", "./b.dxf"};
  EXPECT_EQ(shell::launch_files(cwd, args), (Paths{abs, cwd + "/a.dxf", cwd + "/./b.dxf"}));
}

TEST_F(LaunchFiles, WhatIsSkipped) {
  const Paths skipped{
      "-opt.dxf",  // an option even when such a file exists
      "--",
      "-",
      "sub",       // a folder
      "dirlink",   // a link to a folder
      "dangling",  // a link to nothing
      "fifo",      // not a regular file
      "missing.dxf",
      "sub/../a.dxf",  // ".." anywhere, though the file exists
      cwd + "/../up.dxf",
      cwd + "/sub/..",
      "",        // the working folder itself
      "a.dxf/",  // a file is not a folder
  };
  for (const auto& arg : skipped) EXPECT_EQ(shell::launch_files(cwd, {arg}), Paths{}) << '"' << arg << '"';
}

TEST_F(LaunchFiles, TextIsKeptAsJoinedInOrderWithDuplicates) {
  const Paths args{"a.dxf", abs, "a.dxf", "link.dxf", cwd + "//./a.dxf", "./././b.dxf"};
  EXPECT_EQ(shell::launch_files(cwd, args),
            (Paths{cwd + "/a.dxf", abs, cwd + "/a.dxf", cwd + "/link.dxf", cwd + "//./a.dxf", cwd + "/./././b.dxf"}));
}

TEST_F(LaunchFiles, SymlinkToAFileKeepsTheLinkPath) {
  EXPECT_EQ(shell::launch_files(cwd, {"link.dxf"}), Paths{cwd + "/link.dxf"});
  EXPECT_EQ(shell::launch_files("/", {(work / "link.dxf").string()}), Paths{cwd + "/link.dxf"});
}

TEST_F(LaunchFiles, WorkingFolderEndingInSlash) {
  EXPECT_EQ(shell::launch_files(cwd + "/", {"a.dxf", "./b.dxf", abs}), (Paths{cwd + "/a.dxf", cwd + "/./b.dxf", abs}));
  // The file system root as working folder.
  const std::string from_root = abs.substr(1);
  EXPECT_EQ(shell::launch_files("/", {from_root}), Paths{abs});
}

// An unreadable working folder comes as "": relative arguments then stay relative and fail the
// absolute-path rule, whatever the file system holds; absolute ones still count.
TEST_F(LaunchFiles, EmptyWorkingFolderSkipsRelativeArguments) {
  const std::string root_relative = abs.substr(1);  // "tmp/.../other/abs.dxf": names abs.dxf when read from "/"
  ASSERT_TRUE(fs::is_regular_file("/" + root_relative));
  EXPECT_EQ(shell::launch_files("", {"a.dxf", root_relative, abs}), Paths{abs});
}

TEST_F(LaunchFiles, NonUtf8NameDoesNotStopTheRest) {
  const std::string name = "caf\xE9.dxf";
  write_text(work / name, "x");
  const auto kept = shell::launch_files(cwd, {name, "a.dxf"});
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), cwd + "/a.dxf");
  if (kept.size() == 2) {
    EXPECT_EQ(kept.front(), cwd + "/" + name);  // kept as bytes; the page's copy is made lossy later
  }
}

}  // namespace
