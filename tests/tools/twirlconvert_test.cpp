// The converter on pictures that ImageMagick's own command line writes: each result
// must be the loaders' layout, with the picture fitted, centred and turned to grey.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tool_run.h"

using namespace tooltest;
namespace fs = std::filesystem;

namespace {

bool have_convert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// Four flat quadrants: white, red / blue, grey 100. Their lumas 255, 76, 29 and 100
// tell each corner apart, so a flip or a shift shows.
std::vector<std::string> quadrants(int w, int h) {
  const auto r = [](int a, int b, int c, int d) {
    return "rectangle " + std::to_string(a) + "," + std::to_string(b) + " " +
           std::to_string(c) + "," + std::to_string(d);
  };
  return {"-size", std::to_string(w) + "x" + std::to_string(h), "xc:rgb(100,100,100)", "+antialias",
          "-fill", "white", "-draw", r(0, 0, w / 2 - 1, h / 2 - 1),
          "-fill", "red", "-draw", r(w / 2, 0, w - 1, h / 2 - 1),
          "-fill", "blue", "-draw", r(0, h / 2, w / 2 - 1, h - 1)};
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
  for (int row = 199; row >= 0; --row)
    t.insert(t.end(), b.begin() + 54 + row * 960, b.begin() + 54 + (row + 1) * 960);
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(t.data()), static_cast<std::streamsize>(t.size()));
}

struct Sample {
  int x, y, grey, tolerance;
};

const std::vector<Sample> exact_quadrants = {
    {0, 0, 255, 0},   {159, 99, 255, 0},   {160, 0, 76, 0},    {319, 99, 76, 0},
    {0, 100, 29, 0},  {159, 199, 29, 0},   {160, 100, 100, 0}, {319, 199, 100, 0}};

struct Case {
  const char* name;                // the file convert writes
  std::vector<std::string> make;   // convert's arguments before that name
  bool top_down;
  int bmp_header, bmp_bits;        // a BMP's information header size and depth, or 0
  int fill;                        // 0: the default, black
  int x0, y0, x1, y1;              // the picture lies inside; all outside is the fill
  std::vector<Sample> samples;
};

}  // namespace

TEST(TwirlConvert, FitsPicturesOtherToolsWrote) {
  if (!have_convert())
    GTEST_SKIP() << "ImageMagick's convert is missing (scripts/setup.sh installs it)";
  using Args = std::vector<std::string>;
  const Args truecolour = {"-type", "TrueColor"};
  // name, convert's arguments, make top-down, BMP header and depth, fill, picture box, samples
  const std::vector<Case> cases = {
      // 640x480 scales to 267x200: black bands left and right.
      {"gradient.png", {"-size", "640x480", "gradient:red-blue"}, false, 0, 0,
       0, 25, 0, 294, 199,
       {{160, 0, 76, 2}, {160, 199, 29, 2}, {28, 100, 53, 2}, {290, 100, 53, 2}}},
      {"quadrants.jpg", quadrants(400, 250) + truecolour + Args{"-quality", "95"}, false, 0, 0,
       0, 0, 0, 319, 199,
       {{80, 50, 255, 4}, {240, 50, 76, 4}, {80, 150, 29, 4}, {240, 150, 100, 4}}},
      {"v5header.bmp", quadrants(320, 200) + truecolour, false, 124, 24,
       0, 0, 0, 319, 199, exact_quadrants},
      {"bmp3:palette4.bmp", quadrants(320, 200) + Args{"-type", "Palette"}, false, 40, 4,
       0, 0, 0, 319, 199, exact_quadrants},
      {"bmp3:topdown.bmp", quadrants(320, 200) + truecolour, true, 40, 24,
       0, 0, 0, 319, 199, exact_quadrants},
      // 640x200 scales to 320x100: bands above and below, in the chosen grey.
      {"wide.png", {"-size", "640x200", "xc:gray(40)", "+antialias",
                    "-fill", "white", "-draw", "rectangle 0,0 319,199"}, false, 0, 0,
       128, 0, 49, 319, 150, {{80, 100, 255, 3}, {240, 100, 40, 3}}},
      // Transparent parts show the fill.
      {"alpha.png", {"-size", "320x200", "xc:none", "+antialias",
                     "-fill", "white", "-draw", "rectangle 160,0 319,199"}, false, 0, 0,
       90, 0, 0, 319, 199, {{0, 0, 90, 0}, {159, 199, 90, 0}, {160, 0, 255, 0}}},
      // 100x400 scales to 50x200 in columns 135..184.
      {"tall.png", {"-size", "100x400", "xc:gray(60)", "+antialias",
                    "-fill", "white", "-draw", "rectangle 0,0 99,199"}, false, 0, 0,
       0, 134, 0, 185, 199, {{160, 40, 255, 3}, {160, 160, 60, 3}}},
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
    const Result made = run(dir.path, std::vector<std::string>{"convert"} + c.make +
                                       std::vector<std::string>{format + in.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    if (c.top_down) {
      ASSERT_NO_FATAL_FAILURE(make_top_down(in));
    }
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

  const Result help = run(dir.path, {TWIRLCONVERT_EXE, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: twirlconvert"), std::string::npos);
}
