// The converter on pictures that ImageMagick's own command line writes: each result
// must be the loaders' layout, with the picture fitted, centred and turned to grey.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "picture_headers.h"
#include "png_file.h"
#include "tool_run.h"
#include "tools/picture_fit.h"

using namespace tooltest;
namespace fs = std::filesystem;

namespace {

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void write_text(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A refusal is one line on standard error, exit 1, and no output file.
void expect_refused(const Result& r, const std::string& says, const fs::path& out) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("twirlconvert: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(fs::exists(fs::symlink_status(out))) << "an output was written";
}

bool have_convert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// Four flat quadrants: white, red / blue, grey 100. Their lumas 255, 76, 29 and 100
// tell each corner apart, so a flip or a shift shows.
std::vector<std::string> quadrants(int w, int h) {
  const auto r = [](int a, int b, int c, int d) {
    return "rectangle " + std::to_string(a) + "," + std::to_string(b) + " " + std::to_string(c) + "," +
           std::to_string(d);
  };
  return {"-size",
          std::to_string(w) + "x" + std::to_string(h),
          "xc:rgb(100,100,100)",
          "+antialias",
          "-fill",
          "white",
          "-draw",
          r(0, 0, w / 2 - 1, h / 2 - 1),
          "-fill",
          "red",
          "-draw",
          r(w / 2, 0, w - 1, h / 2 - 1),
          "-fill",
          "blue",
          "-draw",
          r(0, h / 2, w / 2 - 1, h - 1)};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ImageMagick writes BMPs bottom-up only; a top-down one is the same file with its
// rows in the other order and a negative height.
void make_top_down(const fs::path& p) {
  std::vector<std::uint8_t> b = read_bytes(p);
  ASSERT_EQ(b.size(), 54u + 200 * 960) << "expected a 24-bit 320x200 BMP with a 40-byte header";
  std::vector<std::uint8_t> t(b.begin(), b.begin() + 54);
  const std::uint32_t h = static_cast<std::uint32_t>(-200);
  for (int i = 0; i < 4; ++i) t[22 + i] = static_cast<std::uint8_t>(h >> (8 * i));
  for (int row = 199; row >= 0; --row) t.insert(t.end(), b.begin() + 54 + row * 960, b.begin() + 54 + (row + 1) * 960);
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(t.data()), static_cast<std::streamsize>(t.size()));
}

struct Sample {
  int x, y, grey, tolerance;
};

const std::vector<Sample> exact_quadrants = {{0, 0, 255, 0},     {159, 99, 255, 0}, {160, 0, 76, 0},
                                             {319, 99, 76, 0},   {0, 100, 29, 0},   {159, 199, 29, 0},
                                             {160, 100, 100, 0}, {319, 199, 100, 0}};

struct Case {
  const char* name;               // the file convert writes
  std::vector<std::string> make;  // convert's arguments before that name
  bool top_down;
  int bmp_header, bmp_bits;  // a BMP's information header size and depth, or 0
  int fill;                  // 0: the default, black
  int x0, y0, x1, y1;        // the picture lies inside; all outside is the fill
  std::vector<Sample> samples;
};

}  // namespace

TEST(TwirlConvert, FitsPicturesOtherToolsWrote) {
  if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is missing (scripts/setup.sh installs it)";
  using Args = std::vector<std::string>;
  const Args truecolour = {"-type", "TrueColor"};
  // name, convert's arguments, make top-down, BMP header and depth, fill, picture box, samples
  const std::vector<Case> cases = {
      // 640x480 scales to 267x200: black bands left and right.
      {"gradient.png",
       {"-size", "640x480", "gradient:red-blue"},
       false,
       0,
       0,
       0,
       25,
       0,
       294,
       199,
       {{160, 0, 76, 2}, {160, 199, 29, 2}, {28, 100, 53, 2}, {290, 100, 53, 2}}},
      {"quadrants.jpg",
       quadrants(400, 250) + truecolour + Args{"-quality", "95"},
       false,
       0,
       0,
       0,
       0,
       0,
       319,
       199,
       {{80, 50, 255, 4}, {240, 50, 76, 4}, {80, 150, 29, 4}, {240, 150, 100, 4}}},
      {"v5header.bmp", quadrants(320, 200) + truecolour, false, 124, 24, 0, 0, 0, 319, 199, exact_quadrants},
      {"bmp3:palette4.bmp", quadrants(320, 200) + Args{"-type", "Palette"}, false, 40, 4, 0, 0, 0, 319, 199,
       exact_quadrants},
      {"bmp3:topdown.bmp", quadrants(320, 200) + truecolour, true, 40, 24, 0, 0, 0, 319, 199, exact_quadrants},
      // 640x200 scales to 320x100: bands above and below, in the chosen grey.
      {"wide.png",
       {"-size", "640x200", "xc:gray(40)", "+antialias", "-fill", "white", "-draw", "rectangle 0,0 319,199"},
       false,
       0,
       0,
       128,
       0,
       49,
       319,
       150,
       {{80, 100, 255, 3}, {240, 100, 40, 3}}},
      // Transparent parts show the fill.
      {"alpha.png",
       {"-size", "320x200", "xc:none", "+antialias", "-fill", "white", "-draw", "rectangle 160,0 319,199"},
       false,
       0,
       0,
       90,
       0,
       0,
       319,
       199,
       {{0, 0, 90, 0}, {159, 199, 90, 0}, {160, 0, 255, 0}}},
      // 100x400 scales to 50x200 in columns 135..184.
      {"tall.png",
       {"-size", "100x400", "xc:gray(60)", "+antialias", "-fill", "white", "-draw", "rectangle 0,0 99,199"},
       false,
       0,
       0,
       0,
       134,
       0,
       185,
       199,
       {{160, 40, 255, 3}, {160, 160, 60, 3}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = c.name;
    std::string format;  // "bmp3:" asks convert for the 40-byte-header flavour
    if (const auto colon = file.find(':'); colon != std::string::npos) {
      format = file.substr(0, colon + 1);
      file = file.substr(colon + 1);
    }
    const fs::path in = dir / file;
    const Result made =
        run(dir.path, std::vector<std::string>{"convert"} + c.make + std::vector<std::string>{format + in.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    if (c.top_down) { ASSERT_NO_FATAL_FAILURE(make_top_down(in)); }
    if (c.bmp_header) {  // the flavour asked for is the one convert wrote
      const std::vector<std::uint8_t> head = read_bytes(in);
      ASSERT_GE(head.size(), 30u);
      EXPECT_EQ(u32(head, 14), static_cast<std::uint32_t>(c.bmp_header));
      EXPECT_EQ(head[28], c.bmp_bits);
    }

    const fs::path out = dir / (file + ".out.bmp");
    std::vector<std::string> args = {TWIRLCONVERT_EXE};
    if (c.fill) args = args + std::vector<std::string>{"--fill", std::to_string(c.fill)};
    const Result r = run(dir.path, args + std::vector<std::string>{in.string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::uint8_t> b = read_bytes(out);
    ASSERT_NO_FATAL_FAILURE(expect_loader_layout(b));

    int outside = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (x < c.x0 || x > c.x1 || y < c.y0 || y > c.y1) outside += pixel(b, x, y) != c.fill;
    EXPECT_EQ(outside, 0) << "pixels outside the fitted picture that are not the fill";
    for (const Sample& s : c.samples)
      EXPECT_NEAR(pixel(b, s.x, s.y), s.grey, s.tolerance) << "at (" << s.x << ", " << s.y << ")";
  }
}

TEST(TwirlConvert, RefusesWithOneLineAndNonZeroExit) {
  TempDir dir;
  const std::string card = (dir / "card.bmp").string();
  fs::copy_file(TESTCARD_BMP, card);
  const std::vector<std::uint8_t> card_bytes = read_bytes(card);
  const std::string notes = (dir / "notes.txt").string();
  std::ofstream(notes) << "not a picture\n";
  const std::string link = (dir / "link.bmp").string();
  fs::create_symlink(card, link);
  const std::string out = (dir / "out.bmp").string();

  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "needs an input and an output"},
      {{card}, "needs an input and an output"},
      {{card, out, out}, "too many"},
      {{"--size", card, out}, "unknown option --size"},
      {{"--fill", "256", card, out}, "0..255"},
      {{"--fill", " 5", card, out}, "0..255"},
      {{"--fill", "5 ", card, out}, "0..255"},
      {{"--fill"}, "--fill needs"},
      {{(dir / "missing.png").string(), out}, "No such file"},
      {{notes, out}, "cannot read"},
      {{dir.path.string(), out}, "Is a directory"},
      {{card, (dir / "no-such-folder" / "x.bmp").string()}, "cannot write"},
      {{card, card}, "is the input"},
      {{card, link}, "is the input"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("twirlconvert" + shown);
    const Result r = run(dir.path, std::vector<std::string>{TWIRLCONVERT_EXE} + c.args);
    EXPECT_GT(r.status, 0);
    EXPECT_EQ(r.err.rfind("twirlconvert: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_TRUE(read_bytes(card) == card_bytes) << "the input was changed";

  // An output named for another format: never a BMP under that name.
  for (const char* name : {"out.png", "out.JPG", "photo.jpeg", "card.gif", "x.webp"}) {
    SCOPED_TRACE(name);
    const Result r = run(dir.path, {TWIRLCONVERT_EXE, card, (dir / name).string()});
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("and the converter writes a BMP; name it "), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / name));
  }

  const Result help = run(dir.path, {TWIRLCONVERT_EXE, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: twirlconvert"), std::string::npos);
}

// A picture is read by the decoder its first bytes name, among the four, whatever
// its file is called; anything else (a drawing that pulls in local files above all)
// is refused before a decoder sees it.
TEST(TwirlConvert, ReadsOnlyTheFourFormatsByTheirFirstBytes) {
  TempDir dir;
  const fs::path out = dir / "out.bmp";
  const std::string local = fs::absolute(TESTCARD_BMP).string();
  const std::string drawing =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"320\" height=\"200\"><image href=\"" +
      local + "\" xlink:href=\"" + local + "\" width=\"320\" height=\"200\"/></svg>\n";
  const headers::Bytes png_magic = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const struct {
    const char* file;
    std::string bytes;
    const char* says;
  } refused[] = {
      {"local.svg", drawing, "not a PNG, JPEG, BMP or GIF picture"},
      {"local.png", drawing, "not a PNG, JPEG, BMP or GIF picture"},
      {"local.mvg", "viewbox 0 0 320 200 image over 0,0 320,200 '" + local + "'\n", "not a PNG"},
      {"plain.ppm", std::string("P6\n1 1\n255\n\0\0\0", 14), "not a PNG"},
      {"text.txt", "# ImageMagick pixel enumeration: 1,1,255,srgb\n0,0: (0,0,0)\n", "not a PNG"},
      {"drawing-behind-png-magic.png", std::string(png_magic.begin(), png_magic.end()) + drawing,
       "PNG header is damaged"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file);
    write_text(dir / c.file, c.bytes);
    expect_refused(run(dir.path, {TWIRLCONVERT_EXE, (dir / c.file).string(), out.string()}), c.says, out);
  }

  // The same pictures under misleading names give the same frames.
  const fs::path card = dir / "card.bmp";
  fs::copy_file(TESTCARD_BMP, card);
  std::vector<std::pair<std::string, std::string>> renamed = {{"card.bmp", "card.png"}};
  if (have_convert()) {
    for (const char* f : {"card.png", "card.jpg", "card.gif"})
      ASSERT_EQ(run(dir.path, {"convert", card.string(), (dir / f).string()}).status, 0);
    renamed.insert(renamed.end(), {{"card.png", "card.jpg"}, {"card.jpg", "card.gif"}, {"card.gif", "card.bmp.x"}});
  }
  for (const auto& [from, to] : renamed) {
    SCOPED_TRACE(from + " as " + to);
    fs::copy_file(dir / from, dir / ("renamed-" + to));
    const Result a = run(dir.path, {TWIRLCONVERT_EXE, (dir / from).string(), (dir / "a.bmp").string()});
    const Result b = run(dir.path, {TWIRLCONVERT_EXE, (dir / ("renamed-" + to)).string(), (dir / "b.bmp").string()});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_TRUE(read_bytes(dir / "a.bmp") == read_bytes(dir / "b.bmp"));
  }
}

// The library's own list of coders is narrowed at start-up too; a configuration
// that widens it again is caught rather than trusted.
TEST(TwirlConvert, RefusesToRunWhenTheLibraryAllowsMoreFormats) {
  TempDir dir;
  fs::create_directories(dir / "home/.config/ImageMagick");
  write_text(dir / "home/.config/ImageMagick/policy.xml",
             "<policymap><policy domain=\"coder\" rights=\"read|write\" pattern=\"*\"/></policymap>\n");
  const fs::path out = dir / "out.bmp";
  const Result r =
      run(dir.path, {"env", "HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "home/.config").string(),
                     TWIRLCONVERT_EXE, TESTCARD_BMP, out.string()});
  expect_refused(r, "cannot restrict the picture library to PNG, JPEG, BMP and GIF", out);
}

// AddressSanitizer reserves far more address space than any limit below allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_space_limited = false;
#else
constexpr bool address_space_limited = true;
#endif

// Under a 1 GB address space and a time bound: what is not a regular file, too
// large a file or too large a picture ends in one line, never in a crash or a hang.
// A progressive JPEG of so many scans, each of them empty.
headers::Bytes progressive_scans(std::size_t n) {
  headers::Bytes b = headers::jpeg(16384, 6103, 0xC2);
  for (std::size_t i = 0; i < n; ++i) b.insert(b.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0x3F, 0});
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

TEST(TwirlConvert, RefusesUnboundedInputWithOneLine) {
  TempDir dir;
  const fs::path out = dir / "out.bmp";
  const fs::path fifo = dir / "fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto sparse = [&](const char* name, std::uintmax_t size) {
    write_text(dir / name, "");
    fs::resize_file(dir / name, size);
    return (dir / name).string();
  };
  const auto header = [&](const char* name, const headers::Bytes& b) {
    write_bytes(dir / name, b);
    return (dir / name).string();
  };
  const struct {
    std::string input;
    const char* says;
  } cases[] = {
      {"/dev/zero", "not a regular file"},
      {fifo.string(), "not a regular file"},
      {sparse("3GiB.png", 3ull << 30), "larger than the 64 MiB limit"},
      {sparse("64MiB-and-1.png", (64ull << 20) + 1), "larger than the 64 MiB limit"},
      {sparse("64MiB.png", 64ull << 20), "not a PNG"},
      {header("wide.png", headers::png(20000, 10)), "is 20000x10, more than the 16384x16384 and 100-megapixel limit"},
      {header("area.png", headers::png(12000, 12000)), "more than the 16384x16384 and 100-megapixel limit"},
      {header("tall.jpg", headers::jpeg(100, 16385)), "more than the 16384x16384"},
      {header("screen.gif", headers::gif(65535, 65535, 10, 10)), "more than the 16384x16384"},
      {header("deep.bmp", headers::bmp(40, 1, INT32_MIN)), "more than the 16384x16384"},
      {header("scans.jpg", progressive_scans(101)), "more scans than the 100-scan limit"},
      // At the bounds, so it reaches the decoder: the data is missing, and the room
      // for its pixels is more than the address space allows.
      {header("at-the-bound.png", headers::png(10000, 10000)), "cannot read"},
  };
  const std::string limit = address_space_limited ? "ulimit -v 1000000; " : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    if (!address_space_limited && c.input.find("at-the-bound") != std::string::npos) continue;
    const Result r =
        run(dir.path, {"sh", "-c", limit + "exec timeout 60 \"$@\"", "sh", TWIRLCONVERT_EXE, c.input, out.string()});
    expect_refused(r, c.says, out);
  }
}

// The output appears whole or not at all: written under a temporary name beside
// it, renamed into place only when complete, never through a link planted there.
TEST(TwirlConvert, ReplacesTheOutputOnlyWithACompleteFile) {
  TempDir dir;
  const fs::path out = dir / "out.bmp";
  const std::string older = "an older file, kept as it was\n";

  // A write that fails part way: a file-size limit of a few KB, with the signal
  // that going past it sends ignored, and left to its default, death.
  for (const char* signal : {"trap '' XFSZ; ", ""}) {
    SCOPED_TRACE(signal);
    write_text(out, older);
    const Result r = run(dir.path, {"sh", "-c", std::string(signal) + "ulimit -f 16; exec \"$@\"", "sh",
                                    TWIRLCONVERT_EXE, TESTCARD_BMP, out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + out.string() + ": File too large"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(slurp(out), older);
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"out.bmp"}));
  }

  // A link at the output's name is replaced, its target left alone.
  const fs::path target = dir / "elsewhere.bmp";
  write_text(target, older);
  fs::remove(out);
  fs::create_symlink(target, out);
  const Result l = run(dir.path, {TWIRLCONVERT_EXE, TESTCARD_BMP, out.string()});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(slurp(target), older);
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_TRUE(read_bytes(out) == read_bytes(TESTCARD_BMP));
  EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"out.bmp", "elsewhere.bmp"}));
}

// The same on a disk that is really full: a 200 KB tmpfs, where root may mount one.
TEST(TwirlConvert, LeavesAnOlderOutputOnAFullDisk) {
  TempDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=200k") != 0)
    GTEST_SKIP() << "needs root and a tmpfs mount";
  const fs::path out = disk / "out.bmp";
  const std::vector<std::uint8_t> older(65078, 0x5A);
  write_bytes(out, older);
  {  // the rest of the disk filled
    std::ofstream fill(disk / "filler", std::ios::binary);
    const std::vector<char> block(4096, 1);
    while (fill.write(block.data(), block.size())) {}
  }
  const Result full = run(dir.path, {TWIRLCONVERT_EXE, TESTCARD_BMP, out.string()});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
  EXPECT_TRUE(read_bytes(out) == older);
  EXPECT_EQ(names_in(disk), (std::set<std::string>{"out.bmp", "filler"}));

  fs::remove(disk / "filler");
  const Result room = run(dir.path, {TWIRLCONVERT_EXE, TESTCARD_BMP, out.string()});
  EXPECT_EQ(room.status, 0) << room.err;
  EXPECT_TRUE(read_bytes(out) == read_bytes(TESTCARD_BMP));
  EXPECT_EQ(umount(disk.c_str()), 0);
}

namespace {

headers::Bytes noise(std::size_t n, std::uint32_t seed) {
  headers::Bytes b(n);
  for (std::uint8_t& v : b) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(seed >> 23);
  }
  return b;
}

// The file the shared fitting makes of these decoded pixels, as the page makes it.
std::vector<std::uint8_t> fitted(int w, int h, int channels, const headers::Bytes& pixels, int fill = 0) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 255);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
    for (int c = 0; c < channels && c < 4; ++c) rgba[4 * i + c] = pixels[i * channels + c];
  if (channels == 1)
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i + 1] = rgba[i + 2] = rgba[i];
  return picture_fit::bmp_bytes(picture_fit::fit({w, h, picture_fit::Layout::rgba, rgba.data()}, fill));
}

int differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

}  // namespace

// One picture, one frame, whatever decoded it: the converter hands the fitting the
// picture at its full size, as the page hands it what the browser decoded, so
// the file is the fitting's own, byte for byte, for sizes it shrinks and grows.
TEST(TwirlConvert, GivesTheFittingThePictureAtItsFullSize) {
  TempDir dir;
  const struct { int w, h, channels; } cases[] = {{517, 389, 3}, {1000, 50, 1}, {100, 80, 4}, {320, 200, 3}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.channels);
    SCOPED_TRACE(name);
    const headers::Bytes pixels = noise(static_cast<std::size_t>(c.w) * c.h * c.channels, c.w * 31u + c.h);
    write_bytes(dir / (name + ".png"), pngfile::png(c.w, c.h, c.channels, pixels));
    const Result r = run(dir.path, {TWIRLCONVERT_EXE, "--fill", "40", (dir / (name + ".png")).string(),
                                    (dir / (name + ".bmp")).string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differing(read_bytes(dir / (name + ".bmp")), fitted(c.w, c.h, c.channels, pixels, 40)), 0)
        << "bytes of the 65,078 that the shared fitting makes otherwise";
  }
}

// AddressSanitizer's shadow memory is far past any data limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool data_limited = false;
#else
constexpr bool data_limited = true;
#endif

// The memory the converter promises, 2 GiB, set as the data limit (what malloc and
// the library's pixel cache can have), under a bomb of each kind: pixels (100
// megapixels in a 300 KB file, in colour and in 8-bit grey), frames (a thousand
// frames of a megapixel) and text (eight chunks of 1 GiB each, a megabyte in the
// file). Each is converted as its picture alone is.
TEST(TwirlConvert, KeepsWithinItsMemoryUnderBombsOfEachKind) {
  TempDir dir;
  const headers::Bytes small = noise(64 * 40 * 3, 7);
  const headers::Bytes small_png = pngfile::png(64, 40, 3, small);

  headers::Bytes texts;
  {
    headers::Bytes one = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const headers::Bytes stream = pngfile::deflated({}, 1ull << 30);
    one.insert(one.end(), stream.begin(), stream.end());
    for (int i = 0; i < 8; ++i) pngfile::chunk(texts, "zTXt", one);
  }
  headers::Bytes text_bomb = pngfile::png(64, 40, 3, small, texts);
  ASSERT_LT(text_bomb.size(), 16u << 20);
  write_bytes(dir / "text.png", text_bomb);
  write_bytes(dir / "pixels.png", pngfile::black_png(10000, 10000, 3));
  // An 8-bit grey picture is held twice for a moment as the library gives it a palette.
  write_bytes(dir / "grey.png", pngfile::black_png(10000, 10000, 1));

  struct Case {
    std::string file;
    std::vector<std::uint8_t> want;
  };
  std::vector<Case> cases = {{"text.png", fitted(64, 40, 3, small)}};
  cases.push_back({"pixels.png", picture_fit::bmp_bytes(std::vector<std::uint8_t>(64000, 0))});
  cases.push_back({"grey.png", picture_fit::bmp_bytes(std::vector<std::uint8_t>(64000, 0))});
  if (have_convert()) {  // a one-frame GIF of ImageMagick's, its frame then repeated
    ASSERT_EQ(run(dir.path, {"convert", "-size", "1000x1000", "xc:gray(50)", (dir / "one.gif").string()}).status, 0);
    std::vector<std::uint8_t> one = read_bytes(dir / "one.gif");
    ASSERT_GT(one.size(), 14u);
    std::size_t start = 13 + ((one[10] & 0x80) ? 3u << ((one[10] & 7) + 1) : 0);
    ASSERT_EQ(one.back(), 0x3B);
    std::vector<std::uint8_t> many(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(start));
    for (int i = 0; i < 1000; ++i)
      many.insert(many.end(), one.begin() + static_cast<std::ptrdiff_t>(start), one.end() - 1);
    many.push_back(0x3B);
    write_bytes(dir / "frames.gif", many);
    ASSERT_EQ(run(dir.path, {TWIRLCONVERT_EXE, (dir / "one.gif").string(), (dir / "one.bmp").string()}).status, 0);
    cases.push_back({"frames.gif", read_bytes(dir / "one.bmp")});
  }

  const std::string limit = data_limited ? "ulimit -d 2097152; " : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path out = dir / (c.file + ".bmp");
    const Result r = run(dir.path, {"sh", "-c", limit + "exec timeout 300 \"$@\"", "sh", TWIRLCONVERT_EXE,
                                    (dir / c.file).string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differing(read_bytes(out), c.want), 0);
  }
}

// Only a regular file, a link, or a free name is replaced by the output; a device,
// a FIFO, a socket, a folder or another descriptor's name is refused and left as
// it was. "-", and a name of standard output, write the picture there, whole.
TEST(TwirlConvert, WritesOnlyFilesOrStandardOutput) {
  TempDir dir;
  const std::string card = TESTCARD_BMP;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A device of the test's own, where root may make one: /dev/null's numbers.
  const bool device = ::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  fs::create_symlink(dir / "fifo", dir / "link-to-fifo");

  struct Case {
    std::string output;
    const char* says;
  };
  std::vector<Case> refused = {
      {(dir / "fifo").string(), "it is a FIFO, not a regular file"},
      {(dir / "folder").string(), "it is a folder"},
      {(dir / "sock").string(), "it is a socket"},
      {(dir / "link-to-fifo").string(), "it is a FIFO"},
      {"/dev/stderr", "it is an open descriptor"},
      {"/proc/self/fd/2", "it is an open descriptor"},
  };
  if (device) refused.push_back({(dir / "null").string(), "it is a character device"});
  for (const Case& c : refused) {
    SCOPED_TRACE(c.output);
    const Result r = run(dir.path, {TWIRLCONVERT_EXE, card, c.output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "twirlconvert: will not write " + c.output + ": " + r.err.substr(r.err.find(": ", 14) + 2));
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_socket(dir / "sock"));
  EXPECT_TRUE(fs::is_directory(dir / "folder") && fs::is_empty(dir / "folder"));
  if (device) { EXPECT_TRUE(fs::is_character_file(dir / "null")); }
  ::close(sock);

  const std::string card_bytes = slurp(card);
  for (const std::string out : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(out);
    const Result r = run(dir.path, {TWIRLCONVERT_EXE, card, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == card_bytes) << r.out.size() << " bytes on standard output";
    EXPECT_EQ(r.err, "twirlconvert: read " + card +
                         " (a 320x200 BMP), fitted it to 320x200 in 320x200, wrote it to standard output\n");
  }
}

// One line says what was done; names are written as a terminal may show them, in
// that line and in every refusal; a name as long as the file system allows is
// written (the temporary name beside it is short whatever the output's is).
TEST(TwirlConvert, SaysWhatItDidInOneLineWithNamesShownSafely) {
  TempDir dir;
  const headers::Bytes pixels = noise(517 * 389 * 3, 3);
  const std::string odd = "pic\x1b]0;retitled\x07";
  write_bytes(dir / (odd + ".png"), pngfile::png(517, 389, 3, pixels));
  const std::string in = (dir / (odd + ".png")).string();
  const std::string shown_in = (dir / "pic\\x1b]0;retitled\\x07.png").string();

  const std::string long_name = std::string(251, 'n') + ".bmp";
  const Result r = run(dir.path, {TWIRLCONVERT_EXE, in, (dir / long_name).string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "twirlconvert: read " + shown_in + " (a 517x389 PNG), fitted it to 266x200 in 320x200, wrote " +
                       (dir / long_name).string() + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(names_in(dir.path), (std::set<std::string>{odd + ".png", long_name}));
  EXPECT_EQ(differing(read_bytes(dir / long_name), fitted(517, 389, 3, pixels)), 0);

  const struct {
    std::vector<std::string> args;
    std::string says;
  } refusals[] = {
      {{(dir / "gone\x1b[2J.png").string(), (dir / "x.bmp").string()}, "gone\\x1b[2J.png"},
      {{in, (dir / "no\rfolder/x.bmp").string()}, "no\\x0dfolder/x.bmp"},
      {{"--fill", "1\x1b[5m", in, "x.bmp"}, "not '1\\x1b[5m'"},
      {{"--\x07", in, "x.bmp"}, "unknown option --\\x07"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.says);
    const Result f = run(dir.path, std::vector<std::string>{TWIRLCONVERT_EXE} + c.args);
    EXPECT_GT(f.status, 0);
    EXPECT_NE(f.err.find(c.says), std::string::npos) << f.err;
    EXPECT_EQ(std::count_if(f.err.begin(), f.err.end(), [](char ch) { return ch >= 0 && ch < 0x20; }), 1) << f.err;
  }

  const Result v = run(dir.path, {TWIRLCONVERT_EXE, "--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("twirlconvert, the picture converter of pixtwirl and twirlite, by the pixtwirl authors", 0), 0u)
      << v.out;
  EXPECT_NE(v.out.find("ImageMagick"), std::string::npos) << v.out;
}
