// The look at a picture file before the loaders read it at their fixed offsets:
// what it is said to be, and whether the converter's command is offered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bmp/bmp_file.h"
#include "platform/host/layout_check.h"

namespace {

// A picture in the layout the loaders expect: 1,078 bytes ahead of 64,000 pixels, 65,078 in all.
// Most cases below start from it and change only what they are about.
std::vector<std::uint8_t> good_bmp() {
  const std::vector<std::uint8_t> pixels(64000, 7);
  return bmp8::encode(pixels.data(), bmp8::grey_ramp());
}

// Stores v lowest byte first, as BMP headers do: 400 becomes 90 01 00 00 in hex. The caller must
// make sure that at + 4 lies within b.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Case {
  const char* name;
  std::vector<std::uint8_t> file;
  const char* said;  // a part of what is said; nullptr: nothing
  bool convertible;
};

// A file of size bytes that begins with start.
std::vector<std::uint8_t> bytes(std::string_view start, std::size_t size) {
  // The copy stops at the shorter of the two lengths, and the rest of the file stays zero.
  std::vector<std::uint8_t> b(size, 0);
  std::memcpy(b.data(), start.data(), std::min(size, start.size()));
  return b;
}

// The offsets used below are BMP header fields: 10 is where the pixels start, 14 the header's
// size, 18 the width, 22 the height, 28 the bits per pixel and 30 the compression.
std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"the layout", good_bmp(), nullptr, false});
  std::vector<std::uint8_t> longer = good_bmp();
  longer.resize(70000);
  c.push_back({"the layout with bytes after it", longer, nullptr, false});
  c.push_back({"PNG", bytes("\x89PNG\r\n\x1a\n", 5000), "looks like a PNG picture", true});
  c.push_back({"JPEG", bytes("\xFF\xD8\xFF\xE0", 5000), "looks like a JPEG picture", true});
  c.push_back({"GIF", bytes("GIF89a", 5000), "looks like a GIF picture", true});
  // The length is given because the text contains zero bytes, and a view made from the bare
  // literal would end at the first.
  c.push_back(
      {"WebP", bytes(std::string_view("RIFF\x10\x10\0\0WEBPVP8 ", 16), 5000), "looks like a WebP picture", false});

  std::vector<std::uint8_t> b = good_bmp();
  put32(b, 18, 640);
  put32(b, 22, 400);
  // The file grows to match its new header, so its size is the only thing to report. The later
  // case with the same 640x400 header keeps the old length and is called cut short instead.
  b.resize(1078 + 640 * 400);
  c.push_back({"BMP of another size", b, "is a BMP of 640x400 at 8 bits a pixel", true});
  b = good_bmp();
  b[28] = 24;
  // A row takes 320 * 3 = 960 bytes, a multiple of four, so no padding is needed.
  b.resize(54 + 320 * 3 * 200);
  put32(b, 10, 54);
  c.push_back({"BMP of another depth", b, "is a BMP of 320x200 at 24 bits a pixel", true});
  b = good_bmp();
  // A negative height marks rows stored from the top down; -200 is written as FFFFFF38.
  put32(b, 22, static_cast<std::uint32_t>(-200));
  c.push_back({"top-down BMP", b, "top row first", true});
  b = good_bmp();
  put32(b, 30, 1);
  c.push_back({"run-length BMP", b, "is a compressed BMP", true});
  b = good_bmp();
  put32(b, 10, 1078 + 84);
  // Lengthened by the same 84 bytes, so that the file does not also count as cut short.
  b.resize(b.size() + 84);
  c.push_back({"BMP with a larger header", b, "pixels start at byte 1,162, not 1,078", true});
  b = good_bmp();
  put32(b, 14, 12);
  c.push_back({"OS/2 BMP", b, "old OS/2 layout", true});
  b = good_bmp();
  b.resize(65077);
  c.push_back({"the layout one byte short", b, "is a BMP of 320x200 cut short (65,077 bytes)", false});
  b = good_bmp();
  put32(b, 18, 640);
  put32(b, 22, 400);
  c.push_back({"a larger BMP cut short", b, "cut short", false});
  c.push_back({"BMP too short for its header", bytes("BM", 20), "too short to hold its own header", false});
  c.push_back({"empty file", {}, "is too short for a picture (0 of 65,078 bytes)", false});
  c.push_back({"short text", bytes("hello\n", 6), "is too short for a picture (6 of 65,078 bytes)", false});
  c.push_back({"long text", bytes("hello", 70000), "does not begin as a BMP does", false});
  return c;
}

TEST(LayoutCheck, WhatAFileLooksLike) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // The check receives at most 64 bytes and the full size separately, so its answer can rest
    // only on the start of the file and its length.
    const std::size_t head = std::min<std::size_t>(c.file.size(), 64);
    const host::LayoutProblem p = host::layout_problem(c.file.data(), head, c.file.size());
    if (!c.said) {
      EXPECT_EQ(p.what, "");
      // With nothing said, convertible has no meaning and is not compared.
      continue;
    }
    EXPECT_NE(p.what.find(c.said), std::string::npos) << p.what;
    EXPECT_EQ(p.convertible, c.convertible);
  }
}

// Works on an open descriptor whose name is removed at once. The file lives until TearDown closes
// it, and nothing stays in /tmp even if the test dies.
class LayoutWarning : public testing::Test {
 protected:
  void SetUp() override {
    char path[] = "/tmp/layout-warning-XXXXXX";
    fd_ = ::mkstemp(path);
    ASSERT_GE(fd_, 0);
    ::unlink(path);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // Replaces the whole content. Truncating first keeps the tail of a longer earlier file from
  // remaining, and pwrite does not depend on the descriptor's position. A failed assertion here
  // leaves only this helper, not the calling test.
  void holds(const std::vector<std::uint8_t>& b) {
    ASSERT_EQ(::ftruncate(fd_, 0), 0);
    ASSERT_EQ(::pwrite(fd_, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
  }
  int fd_ = -1;
};

// The line names the program and the file, and gives a command that can be
// pasted as it stands: quoted names, a dash that cannot be taken for an option,
// no control character reaching the terminal.
TEST_F(LayoutWarning, OneLineWithACommandToPaste) {
  holds(bytes("\x89PNG\r\n\x1a\n", 5000));
  struct Named {
    const char* name;
    std::string command;
  };
  // The content stays the same, so only the name shapes the command. The new file drops the
  // directory and swaps the last extension for .bmp. A dot in a directory name or at the start of
  // the file name does not begin an extension, hence pic.bmp and .png.bmp.
  for (const Named& n :
       {Named{"photo.png", "`twirlconvert photo.png photo.bmp`"},
        Named{"dir/my photo.png", "`twirlconvert 'dir/my photo.png' 'my photo.bmp'`"},
        Named{"it's.png", "`twirlconvert 'it'\\''s.png' 'it'\\''s.bmp'`"},
        Named{"-x.png", "`twirlconvert ./-x.png ./-x.bmp`"}, Named{"noext", "`twirlconvert noext noext.bmp`"},
        Named{"a.b/pic", "`twirlconvert a.b/pic pic.bmp`"},
        Named{"/usr/share/x/.png", "`twirlconvert /usr/share/x/.png .png.bmp`"},
        Named{"bad\x1b[2J.png", "`twirlconvert 'bad\\x1b[2J.png' 'bad\\x1b[2J.bmp'`"}}) {
    SCOPED_TRACE(n.name);
    const std::string line = host::layout_warning(fd_, n.name, "pixtwirl");
    EXPECT_EQ(line.rfind("pixtwirl: ", 0), 0u) << line;
    EXPECT_NE(line.find(n.command + " turns it into one"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
  }

  // The converter as the running program finds it, quoted where the shell needs it.
  EXPECT_NE(host::layout_warning(fd_, "/pics/p.png", "pixtwirl", "/opt/my tools/twirlconvert")
                .find("`'/opt/my tools/twirlconvert' /pics/p.png p.bmp` turns it into one"),
            std::string::npos);

  // A BMP of another layout keeps its own name beside the new one.
  std::vector<std::uint8_t> b = good_bmp();
  b[28] = 24;
  put32(b, 10, 54);
  b.resize(54 + 320 * 3 * 200);
  holds(b);
  // Swapping the extension would give card.bmp again, the input itself, so the size is added to
  // the name.
  EXPECT_NE(host::layout_warning(fd_, "card.bmp", "twirlite").find("`twirlconvert card.bmp card-320x200.bmp`"),
            std::string::npos);

  // Where the converter cannot read the file, no command that would fail.
  holds(bytes("hello\n", 6));
  const std::string line = host::layout_warning(fd_, "notes.bmp", "pixtwirl");
  EXPECT_EQ(line.find("twirlconvert notes"), std::string::npos) << line;
  EXPECT_NE(line.find("`twirlconvert` turns a PNG, JPEG, BMP or GIF into one"), std::string::npos) << line;

  holds(good_bmp());
  EXPECT_EQ(host::layout_warning(fd_, "card.bmp", "pixtwirl"), "");
}

TEST(LayoutWarningOf, APipeIsNotLookedAt) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // These bytes begin as a PNG does, so an empty answer shows that the pipe was not judged by its
  // content.
  ASSERT_EQ(::write(p[1], "\x89PNG", 4), 4);
  EXPECT_EQ(host::layout_warning(p[0], "pipe", "pixtwirl"), "");
  char back[4];
  // What is read from a pipe cannot be put back. The write end is still open, so if the bytes had
  // been taken this read would wait and not return 0.
  EXPECT_EQ(::read(p[0], back, 4), 4) << "the bytes are left for the loader";
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
