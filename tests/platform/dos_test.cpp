// The stand-in DOS: opening files as DOS would, block reads, and the memory pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fresh_process.h"
#include "platform/dos.h"

namespace {

// Each test gets a fresh directory in dir_, and whatever it creates there goes into files_.
// Teardown unlinks those paths first, because rmdir removes a directory only once it is empty.
class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/dos_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& f : files_) ::unlink(f.c_str());
    ::rmdir((dir_ + "/sub").c_str());
    ::rmdir(dir_.c_str());
  }
  // Byte i holds i * 7 + 1 cut to eight bits, so a test can work out what any offset should
  // contain: offset 54 gives 379, stored as 123. The values repeat every 256 bytes. The mode is
  // set by chmod after the write, since the umask would cut a mode passed to open.
  std::string make_file(const char* name, std::size_t bytes, mode_t mode = 0644) {
    const std::string path = dir_ + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    EXPECT_EQ(::write(fd, data.data(), bytes), static_cast<ssize_t>(bytes));
    ::close(fd);
    ::chmod(path.c_str(), mode);
    files_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(DosFiles, OpenRefusals) {
  const std::string file = make_file("plain.bmp", 10);
  ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0755), 0);
  // A FIFO nobody writes to: opening it must not wait for a writer.
  const std::string fifo = dir_ + "/fifo.bmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Listed by hand because make_file did not create it; left behind, it would keep the directory
  // from being removed.
  files_.push_back(fifo);
  struct Case {
    std::string name;
    OpenMode mode;
    int error;
  };
  // Error 2 covers a missing name and also a name that exists but is no acceptable file. Error 3
  // is for a path that runs through something other than a directory, here a plain file used as
  // one.
  const Case cases[] = {
      {dir_ + "/sub", OpenMode::read, 2},
      {dir_ + "/sub", OpenMode::read_write, 2},
      {dir_, OpenMode::read, 2},
      {dir_ + "/missing.bmp", OpenMode::read, 2},
      {dir_ + "/missing.bmp", OpenMode::read_write, 2},
      {dir_ + "/PLAIN.BMP", OpenMode::read, 2},  // the name as typed, no case folding
      {file + "/inside", OpenMode::read, 3},
      {"", OpenMode::read, 2},
      // Only a regular file (or a block device) holds a picture at fixed offsets.
      {fifo, OpenMode::read, 2},
      {fifo, OpenMode::read_write, 2},
      {"/dev/null", OpenMode::read, 2},
      {"/dev/zero", OpenMode::read_write, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dos_open(c.name.c_str(), c.mode), -1);
    EXPECT_EQ(dos_error(), c.error);
  }
  // A failed open creates nothing.
  EXPECT_NE(::access((dir_ + "/missing.bmp").c_str(), F_OK), 0);
}

TEST_F(DosFiles, ReadOnlyFileOpensForReadingOnly) {
  const std::string rw = make_file("rw.bmp", 10, 0644);
  const std::string ro = make_file("ro.bmp", 10, 0444);
  for (const std::string& name : {rw, ro}) {
    const int h = dos_open(name.c_str(), OpenMode::read);
    ASSERT_GE(h, 0) << name;
    EXPECT_EQ(dos_close(h), 0);
  }
  const int h = dos_open(rw.c_str(), OpenMode::read_write);
  ASSERT_GE(h, 0);
  dos_close(h);
  // Root passes the permission check, so a 0444 file would open for writing. The checks above hold
  // for any user and therefore run before the skip.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  EXPECT_EQ(dos_open(ro.c_str(), OpenMode::read_write), -1);
  EXPECT_EQ(dos_error(), 5);
}

TEST_F(DosFiles, ReadDeliversUpToCountFromTheSeekPosition) {
  const std::string name = make_file("data.bmp", 1100);
  const int h = dos_open(name.c_str(), OpenMode::read);
  ASSERT_GE(h, 0);
  // 0xEE marks bytes no read has touched.
  std::vector<std::uint8_t> buf(2000, 0xEE);
  EXPECT_EQ(dos_seek(h, 54), 54);
  EXPECT_EQ(dos_read(h, buf.data(), 1024), 1024);
  EXPECT_EQ(buf[0], static_cast<std::uint8_t>(54 * 7 + 1));
  EXPECT_EQ(buf[1023], static_cast<std::uint8_t>(1077 * 7 + 1));
  // The next read goes on where the last ended and stops at the end of the file.
  std::fill(buf.begin(), buf.end(), 0xEE);
  // The first read covered offsets 54 to 1077, so 1100 - 1078 = 22 bytes are left although 2000
  // are asked for.
  EXPECT_EQ(dos_read(h, buf.data(), buf.size()), 22);
  // Offset 1078 lies 1024 bytes after 54, so it holds the same value, 123. Refilling the buffer
  // beforehand is what shows that this read wrote it.
  EXPECT_EQ(buf[0], static_cast<std::uint8_t>(1078 * 7 + 1));
  EXPECT_EQ(buf[22], 0xEE) << "nothing written past what the file had";
  EXPECT_EQ(dos_read(h, buf.data(), 10), 0);
  // A seek past the end is allowed; reading there gives nothing.
  EXPECT_EQ(dos_seek(h, 5000), 5000);
  EXPECT_EQ(dos_read(h, buf.data(), 10), 0);
  EXPECT_EQ(dos_close(h), 0);
}

// A plain read on a pipe may return as soon as some bytes are there, here perhaps 10. The writer
// sends three parts of 10 with pauses, so getting 25 in one call means dos_read kept reading until
// it had the count.
TEST(DosRead, OneCallDeliversTheWholeCountFromAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([w = fds[1]] {
    const char part[] = "0123456789";
    for (int i = 0; i < 3; ++i) {
      ssize_t n = ::write(w, part, 10);
      (void)n;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(w);
  });
  char buf[64] = {};
  EXPECT_EQ(dos_read(fds[0], buf, 25), 25);
  // Of 30 bytes 5 remain. The call ends short of 25 only because the writer closes its end, which
  // the reader sees as end of file.
  EXPECT_EQ(dos_read(fds[0], buf, 25), 5);
  writer.join();
  ::close(fds[0]);
}

TEST(DosMemory, PoolHandsOutWhatItHasAndTakesItBack) {
  const std::size_t start = dos_largest_free();
  ASSERT_GE(start, 64000u * 2) << "the default pool holds both programs' buffers";

  EXPECT_EQ(dos_allocate(0), nullptr);
  // The pool has at least 128000 bytes free here, so this refusal comes from the limit on one
  // block and not from lack of memory.
  EXPECT_EQ(dos_allocate(65536), nullptr) << "a block fits in one segment";
  EXPECT_EQ(dos_largest_free(), start);

  std::vector<void*> blocks;
  // Takes 64000-byte blocks until none fits. With 200000 bytes free that is 3 blocks and a rest of
  // 8000. The assertion inside ends the loop should the pool never run out.
  while (void* b = dos_allocate(64000)) {
    blocks.push_back(b);
    ASSERT_LE(blocks.size(), start / 64000);
  }
  EXPECT_EQ(blocks.size(), start / 64000);
  const std::size_t rest = dos_largest_free();
  // An exact difference means that no block costs more than the bytes asked for.
  EXPECT_EQ(rest, start - blocks.size() * 64000);
  if (rest > 0) {
    EXPECT_EQ(dos_allocate(rest + 1), nullptr);
    void* last = dos_allocate(rest);
    ASSERT_NE(last, nullptr);
    blocks.push_back(last);
  }
  EXPECT_EQ(dos_largest_free(), 0u);
  EXPECT_EQ(dos_allocate(1), nullptr);

  // Blocks are usable end to end.
  static_cast<std::uint8_t*>(blocks[0])[63999] = 1;

  dos_free(nullptr);
  // Only the address is used, as a pointer the pool never gave out.
  int not_ours;
  dos_free(&not_ours);
  EXPECT_EQ(dos_largest_free(), 0u);
  for (void* b : blocks) dos_free(b);
  EXPECT_EQ(dos_largest_free(), start);
  dos_free(blocks[0]);  // a second free of the same block changes nothing
  EXPECT_EQ(dos_largest_free(), start);
}

TEST(DosMemoryDeathTest, PoolSizeComesFromTwirlMemory) {
  // The size is read once per process, so look at it from a fresh one.
  run_death_tests_in_fresh_process();
  // The block runs in a child process, so the variable and the allocations do not reach the other
  // tests. Each failed check sets its own bit in the exit code: 12 would mean that a second
  // 64000-byte block was granted (4) and the remainder was wrong (8).
  EXPECT_EXIT(
      {
        setenv("TWIRL_MEMORY", "100000", 1);
        int fault = 0;
        if (dos_largest_free() != 100000) fault |= 1;
        void* a = dos_allocate(64000);
        if (!a) fault |= 2;
        if (dos_allocate(64000)) fault |= 4;
        if (dos_largest_free() != 36000) fault |= 8;
        if (!dos_allocate(36000)) fault |= 16;
        if (dos_largest_free() != 0) fault |= 32;
        std::_Exit(fault);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {}  // namespace
