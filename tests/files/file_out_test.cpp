// Files named only when whole: what a name already holds, a link in its place and a
// write cut short never cost an older file or leave a half-written one behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/file_out.h"

namespace {

namespace fs = std::filesystem;
using files::Existing;

std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class FileOut : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("twirl-file-out-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "inside");
    fs::create_directories(dir / "outside");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Everything in the folder beside the named files: no temporary may stay.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir / "inside")) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
};

TEST_F(FileOut, KeepRefusesEveryKindOfTakenName) {
  const fs::path target = dir / "outside" / "target";
  put(target, "theirs");
  struct Case {
    const char* what;
    void (*make)(const fs::path& name, const fs::path& target);
  } cases[] = {
      {"a file", [](const fs::path& name, const fs::path&) { put(name, "older"); }},
      {"a link to a file elsewhere", [](const fs::path& name, const fs::path& t) { fs::create_symlink(t, name); }},
      {"a dangling link",
       [](const fs::path& name, const fs::path& t) { fs::create_symlink(t.parent_path() / "not-yet", name); }},
  };
  for (const Case& c : cases) {
    const fs::path name = dir / "inside" / "frame-000001.bmp";
    fs::remove(name);
    c.make(name, target);
    errno = 0;
    EXPECT_FALSE(files::write_whole_file(name, "new", 3, Existing::keep)) << c.what;
    EXPECT_EQ(errno, EEXIST) << c.what;
    EXPECT_EQ(names(), std::vector<std::string>{"frame-000001.bmp"}) << c.what;
    EXPECT_EQ(text_of(target), "theirs") << c.what;
    EXPECT_FALSE(fs::exists(dir / "outside" / "not-yet")) << c.what;
  }
}

TEST_F(FileOut, ReplaceSwapsTheNameNotWhatALinkPointsAt) {
  const fs::path target = dir / "outside" / "target";
  put(target, "theirs");
  const fs::path name = dir / "inside" / "out.bmp";
  fs::create_symlink(target, name);
  ASSERT_TRUE(files::write_whole_file(name, "mine", 4, Existing::replace));
  EXPECT_FALSE(fs::is_symlink(name));
  EXPECT_EQ(text_of(name), "mine");
  EXPECT_EQ(text_of(target), "theirs");
  ASSERT_TRUE(files::write_whole_file(name, "again", 5, Existing::replace));
  EXPECT_EQ(text_of(name), "again");
  EXPECT_EQ(names(), std::vector<std::string>{"out.bmp"});
}

// A disk that fills part-way, as a file size limit makes it: the write fails, the
// temporary goes, and the file of that name keeps what it held.
TEST_F(FileOut, AWriteCutShortLeavesTheOlderFileAndNoTemporary) {
  const fs::path name = dir / "inside" / "out.bmp";
  put(name, "older");
  const std::vector<char> big(200000, 'x');
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const rlimit small{100000, old.rlim_max};
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  errno = 0;
  const bool written = files::write_whole_file(name, big.data(), big.size(), Existing::replace);
  const int error = errno;
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(text_of(name), "older");
  EXPECT_EQ(names(), std::vector<std::string>{"out.bmp"});
}

TEST_F(FileOut, AMissingFolderIsAnErrorWithNothingMade) {
  errno = 0;
  EXPECT_FALSE(files::write_whole_file(dir / "inside" / "no-such" / "out.bmp", "x", 1, Existing::keep));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(names().empty());
}

// Hidden, and as short for a name of 255 bytes as for one of 8, so the longest
// name the file system takes still has room beside it for its temporary.
TEST_F(FileOut, ADiscardedFileLeavesNothing) {
  for (const std::string& name : {std::string("clip.mp4"), std::string(251, 'n') + ".mp4"}) {
    files::PendingFile file((dir / "inside" / name).string());
    ASSERT_TRUE(file.create());
    ASSERT_TRUE(file.write_all("part", 4));
    ASSERT_EQ(names().size(), 1u);
    EXPECT_EQ(names()[0].rfind(".", 0), 0u) << "hidden";
    EXPECT_LE(names()[0].size(), 32u) << names()[0];
    file.discard();
    EXPECT_TRUE(names().empty());
  }
}

// The end that runs no destructor (a fatal signal): every temporary still unnamed
// goes, through its folder's descriptor though the folder was moved meanwhile.
TEST_F(FileOut, TemporariesGoAtAnEndThatRunsNoDestructor) {
  files::PendingFile first((dir / "inside" / "a.gif").string()), second((dir / "inside" / "b.gif").string());
  ASSERT_TRUE(first.create());
  ASSERT_TRUE(second.create());
  ASSERT_TRUE(files::write_whole_file(dir / "inside" / "named.bmp", "x", 1, Existing::keep));
  fs::rename(dir / "inside", dir / "moved");
  fs::create_directories(dir / "inside");
  files::remove_pending_files();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir / "moved")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"named.bmp"});
}

}  // namespace
