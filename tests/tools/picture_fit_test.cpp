// The converter's plain part: telling formats and sizes from first bytes, and
// fitting decoded pixels into the frame.

#include <gtest/gtest.h>

#include <Magick++.h>

#include <stdexcept>

#include "picture_headers.h"
#include "png_file.h"
#include "tool_run.h"
#include "tools/picture_fit.h"
#include "tools/picture_sniff.h"

using picture_sniff::Format;

namespace {

// The left operand is taken by value, so chains such as sig_ihdr + text + plte append to a copy
// and leave the named pieces unchanged for the next case.
headers::Bytes operator+(headers::Bytes a, const headers::Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// For the empty case the size is 0 and data() may be null, so the sniffer has to look at the size
// before it reads a byte.
picture_sniff::Sniffed sniff(const headers::Bytes& b) { return picture_sniff::sniff(b.data(), b.size()); }

}  // namespace

TEST(PictureSniff, TellsTheFourFormatsAndTheirSizes) {
  using namespace headers;
  // Named because the fill-bytes case takes begin() + 2 and end() from it: both must come from one
  // vector. The two bytes skipped are the start-of-image marker, which that case writes itself.
  const Bytes small_jpeg = jpeg(7, 9);
  const struct {
    const char* name;
    Bytes bytes;
    Format format;
    std::uint64_t w, h;
  } cases[] = {
      {"png", png(640, 480), Format::png, 640, 480},
      {"jpeg baseline", jpeg(1024, 768), Format::jpeg, 1024, 768},
      {"jpeg progressive", jpeg(3, 5, 0xC2), Format::jpeg, 3, 5},
      // A marker padded with fill bytes and a restart marker before the frame.
      {"jpeg fill bytes", Bytes{0xFF, 0xD8, 0xFF, 0xFF, 0xD0} + Bytes(small_jpeg.begin() + 2, small_jpeg.end()),
       Format::jpeg, 7, 9},
      {"gif", gif(100, 50, 100, 50), Format::gif, 100, 50},
      {"gif frame in a larger screen", gif(300, 300, 20, 10), Format::gif, 20, 10},
      {"bmp 40", bmp(40, 320, 200), Format::bmp, 320, 200},
      {"bmp top-down", bmp(124, 320, -200), Format::bmp, 320, 200},
      {"bmp core header", bmp(12, 33, 44), Format::bmp, 33, 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const picture_sniff::Sniffed s = sniff(c.bytes);
    // An empty problem is how the sniffer reports acceptance; the format and size below count only
    // then.
    EXPECT_EQ(s.problem, "");
    EXPECT_EQ(s.format, c.format);
    EXPECT_EQ(s.width, c.w);
    EXPECT_EQ(s.height, c.h);
  }
}

TEST(PictureSniff, RefusesOtherFormatsDamagedHeadersAndOversizedPictures) {
  using namespace headers;
  // The truncated cases cut these at chosen places. 20 bytes of PNG end after the width, before
  // the height. 25 bytes of JPEG are the 20 of start marker and APP0, then five of the frame
  // header, again before the height. 24 bytes of GIF are the 19 of screen and colour table, then
  // five of an eight-byte extension.
  const Bytes jpeg_ok = jpeg(10, 10), png_ok = png(1, 1), gif_ok = gif(1, 1, 1, 1);
  const struct {
    const char* name;
    Bytes bytes;
    // A part of the message, not the whole, so a row may check only the words that matter to it.
    const char* says;
  } cases[] = {
      {"empty", {}, "not a PNG, JPEG, BMP or GIF"},
      {"svg", text("<svg xmlns=\"http://www.w3.org/2000/svg\"><image href=\"/x.png\"/></svg>"), "not a PNG"},
      {"svg after blanks", text("  \n<?xml version=\"1.0\"?><svg/>"), "not a PNG"},
      {"drawing commands", text("viewbox 0 0 10 10 image over 0,0 0,0 '/x.png'"), "not a PNG"},
      {"ppm", text("P6\n1 1\n255\n\0\0\0"), "not a PNG"},
      {"tiff", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}, "not a PNG"},
      {"webp", text("RIFF\x10\0\0\0WEBPVP8 "), "not a PNG"},
      {"GIF without version", text("GIF8"), "not a PNG"},
      {"png cut in its header", Bytes(png_ok.begin(), png_ok.begin() + 20), "PNG header is damaged"},
      {"png first chunk not IHDR",
       Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'D', 'A', 'T', 0, 0, 0, 1, 0, 0, 0, 1},
       "PNG header is damaged"},
      {"jpeg scan before frame", Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2}, "JPEG header is damaged"},
      {"jpeg cut in a segment", Bytes(jpeg_ok.begin(), jpeg_ok.begin() + 25), "JPEG header is damaged"},
      {"jpeg zero-length segment", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 0}, "JPEG header is damaged"},
      {"jpeg garbage between segments", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2, 0x00, 0xFF, 0xC0},
       "JPEG header is damaged"},
      {"gif trailer first", text("GIF89a") + Bytes{1, 0, 1, 0, 0, 0, 0, 0x3B}, "GIF header is damaged"},
      {"gif cut in an extension", Bytes(gif_ok.begin(), gif_ok.begin() + 24), "GIF header is damaged"},
      {"bmp unknown header size", bmp(41, 1, 1), "BMP header is damaged"},
      {"bmp cut", Bytes{'B', 'M', 0, 0}, "BMP header is damaged"},
      {"png zero width", png(0, 5), "no size"},
      {"bmp negative width", bmp(40, -5, 5), "no size"},
      {"jpeg zero height", jpeg(5, 0), "no size"},
      {"gif zero frame", gif(5, 5, 0, 5), "no size"},
      {"png wider than 16384", png(16385, 1), "is 16385x1, more than"},
      {"png taller than 16384", png(1, 16385), "more than the 16384x16384"},
      {"png over 100 megapixels", png(12000, 12000), "100-megapixel"},
      {"png 4G x 4G", png(0xFFFFFFFF, 0xFFFFFFFF), "more than"},
      {"jpeg over", jpeg(16385, 1), "more than"},
      {"gif screen over", gif(65535, 65535, 1, 1), "more than"},
      {"gif frame over", gif(100, 100, 20000, 1), "more than"},
      {"bmp top-down over", bmp(40, 1, -20000), "more than"},
      {"bmp most negative height", bmp(40, 1, INT32_MIN), "is 1x2147483648, more than"},
      {"bmp core over", bmp(12, 65535, 1), "more than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const picture_sniff::Sniffed s = sniff(c.bytes);
    EXPECT_NE(s.problem.find(c.says), std::string::npos) << s.problem;
  }
  // At the bounds exactly, accepted.
  EXPECT_EQ(sniff(png(16384, 6103)).problem, "");
  // 10000 x 10000 is exactly 100,000,000 pixels, so the limit itself is allowed; one more row,
  // 100,010,000 pixels, is refused though both sides are far below 16384.
  EXPECT_EQ(sniff(png(10000, 10000)).problem, "");
  EXPECT_NE(sniff(png(10000, 10001)).problem, "");
}

// The converter has ImageMagick scale to this size, and the fitting keeps pixels
// as they are only at it: it must be the size ImageMagick's own fit gives, or the
// frames of the converter change.
TEST(PictureFit, FittedSizeIsImageMagicksFit) {
  // Only the first nine mismatches are printed, since one wrong rounding could fail thousands of
  // sizes; the count checked at the end still catches them all.
  int mismatches = 0;
  const auto check = [&](int w, int h) {
    ssize_t x = 0, y = 0;
    // ParseMetaGeometry reads the picture's size from these two and writes the fitted size back
    // into them, so they must be set afresh for each call. The offsets x and y are not compared.
    size_t mw = static_cast<size_t>(w), mh = static_cast<size_t>(h);
    MagickCore::ParseMetaGeometry("320x200", &x, &y, &mw, &mh);
    const picture_fit::Size s = picture_fit::fitted_size(w, h);
    if (s.width != static_cast<int>(mw) || s.height != static_cast<int>(mh)) {
      if (++mismatches < 10)
        ADD_FAILURE() << w << "x" << h << ": " << s.width << "x" << s.height << ", ImageMagick " << mw << "x" << mh;
    }
  };
  // A coarse grid of 434 widths by 129 heights, about 56,000 sizes. Only sizes are computed, no
  // pixels, so this stays cheap.
  for (int w = 1; w <= 1300; w += 3)
    for (int h = 1; h <= 900; h += 7) check(w, h);
  // Sizes at and beside the frame's sides, where scaling turns from growing to shrinking, and
  // strips whose short side nearly vanishes: 16384x1 scales to 320 by about 0.02 of a pixel. 6103
  // is the greatest height that keeps a picture 16384 wide within 100,000,000 pixels.
  for (int n : {1, 2, 199, 200, 201, 319, 320, 321, 641, 16383, 16384}) {
    check(n, 1);
    check(1, n);
    check(n, 6103);
    check(16384, n);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(PictureFit, KeepsAFittedPicturePixelForPixel) {
  // 320x100 grey ramp rows, centred in rows 50..149 on the fill.
  std::vector<std::uint8_t> grey(320 * 100);
  // Neighbours in a row differ by 7 and neighbours in a column by 192 (320 * 7 modulo 256), so a
  // shift by one pixel either way shows up as wrong values.
  for (int i = 0; i < 320 * 100; ++i) grey[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> f = picture_fit::fit({320, 100, picture_fit::Layout::grey, grey.data()}, 9);
  // Fatal on purpose: the loops below index all 320 * 200 bytes.
  ASSERT_EQ(f.size(), 64000u);
  int wrong = 0;
  // Wrong pixels are counted and checked once, so a fault gives one failure rather than up to
  // 64,000. The fill bands are (200 - 100) / 2 = 50 rows high.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) wrong += f[y * 320 + x] != (y < 50 || y >= 150 ? 9 : grey[(y - 50) * 320 + x]);
  EXPECT_EQ(wrong, 0);

  // Colour by luma, opacity mixing in the fill: 2x200 in columns 159..160.
  const struct {
    // The greys follow from luma, then opacity: red is 0.299 * 255, about 76. White at opacity 128
    // over fill 0 gives 128, and black at 128 over 255 leaves 255 * 127 / 255 = 127. At opacity 0
    // the colour has no say and the fill 200 remains.
    std::uint8_t r, g, b, a;
    int fill, grey;
  } px[] = {{255, 0, 0, 255, 0, 76},      {0, 255, 0, 255, 0, 150},     {0, 0, 255, 255, 0, 29},
            {255, 255, 255, 0, 200, 200}, {255, 255, 255, 128, 0, 128}, {0, 0, 0, 128, 255, 127}};
  for (const auto& p : px) {
    std::vector<std::uint8_t> rgba;
    // Two columns at full height already fit, so no resampling blurs the values; they start at
    // (320 - 2) / 2 = 159, which makes column 161 the first fill column on the right.
    for (int i = 0; i < 2 * 200; ++i) rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
    const std::vector<std::uint8_t> g = picture_fit::fit({2, 200, picture_fit::Layout::rgba, rgba.data()}, p.fill);
    EXPECT_EQ(g[100 * 320 + 159], p.grey) << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a);
    EXPECT_EQ(g[100 * 320 + 161], p.fill);
  }
}

TEST(PictureFit, ResamplesOtherSizes) {
  const auto make = [](int w, int h, auto value) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(value(x, y));
    return v;
  };
  const struct {
    const char* name;
    int w, h;
    std::vector<std::uint8_t> grey;
    // x and y count from the corner of the fitted picture; the check adds the band widths. At
    // 640x400 each frame pixel covers 2x2 source pixels: pixel 1 takes columns 2 and 3, both 200,
    // and stripes of 0 and 255 average 127.5, rounded up to 128. In thirds, 90, 0 and 0 give 30.
    int x, y, want;  // one frame pixel, and the frame's centre row and column overall
  } cases[] = {
      {"flat shrinks flat", 640, 400, make(640, 400, [](int, int) { return 77; }), 0, 0, 77},
      {"2x2 blocks average", 640, 400, make(640, 400, [](int x, int) { return x % 4 < 2 ? 0 : 200; }), 1, 0, 200},
      {"1-pixel stripes average", 640, 400, make(640, 400, [](int x, int) { return x % 2 ? 255 : 0; }), 5, 5, 128},
      {"thirds", 960, 600, make(960, 600, [](int x, int) { return x % 3 == 0 ? 90 : 0; }), 7, 7, 30},
      {"flat grows flat", 32, 20, make(32, 20, [](int, int) { return 201; }), 319, 199, 201},
      {"growing keeps the ends", 2, 1, make(2, 1, [](int x, int) { return x ? 250 : 10; }), 0, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fill 3 is no case's wanted value, so a sample that lands in a band by mistake fails.
    const std::vector<std::uint8_t> f = picture_fit::fit({c.w, c.h, picture_fit::Layout::grey, c.grey.data()}, 3);
    const picture_fit::Size s = picture_fit::fitted_size(c.w, c.h);
    // The same centring as the fitting must use. The 2x1 picture grows to 320x160, so its first
    // row lies at frame row 20.
    const int ox = (320 - s.width) / 2, oy = (200 - s.height) / 2;
    EXPECT_EQ(f[(oy + c.y) * 320 + ox + c.x], c.want);
  }
  // A transparent picture leaves only the fill; a half-transparent one mixes by
  // area, each colour by its opacity.
  std::vector<std::uint8_t> rgba;
  // The width is even, so i % 2 picks the same columns in each row: every 2x2 block holds two
  // opaque and two transparent white pixels. Over fill 0 that is half of 255, rounded to 128.
  for (int i = 0; i < 640 * 400; ++i)
    rgba.insert(rgba.end(), {255, 255, 255, static_cast<std::uint8_t>(i % 2 ? 255 : 0)});
  const std::vector<std::uint8_t> half = picture_fit::fit({640, 400, picture_fit::Layout::rgba, rgba.data()}, 0);
  EXPECT_EQ(half[100 * 320 + 160], 128);
  // Only the opacity bytes are cleared. The colours stay white, so any trace of them in the result
  // would show against fill 44.
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0;
  const std::vector<std::uint8_t> none = picture_fit::fit({640, 400, picture_fit::Layout::rgba, rgba.data()}, 44);
  EXPECT_EQ(std::count(none.begin(), none.end(), 44), 64000);
}

TEST(PictureFit, RefusesWhatItCannotFitAndWritesTheLoadersLayout) {
  // One byte is all the pixel data there is, so the bad sizes must be refused before any pixel is
  // read: 16385 pixels would run far past it.
  const std::uint8_t one = 0;
  EXPECT_THROW(picture_fit::fit({0, 1, picture_fit::Layout::grey, &one}, 0), std::invalid_argument);
  EXPECT_THROW(picture_fit::fit({16385, 1, picture_fit::Layout::grey, &one}, 0), std::invalid_argument);
  EXPECT_THROW(picture_fit::fit({1, 1, picture_fit::Layout::grey, nullptr}, 0), std::invalid_argument);
  EXPECT_THROW(picture_fit::fit({1, 1, picture_fit::Layout::grey, &one}, 256), std::invalid_argument);
  EXPECT_THROW(picture_fit::bmp_bytes(std::vector<std::uint8_t>(100)), std::invalid_argument);

  std::vector<std::uint8_t> frame(64000);
  // Each row holds its own number, 0 to 199, so the two pixels read back at the end prove that the
  // rows are stored bottom-up: row 0 starts at byte 1078 + 199 * 320 = 64758.
  for (int i = 0; i < 64000; ++i) frame[i] = static_cast<std::uint8_t>(i / 320);
  const std::vector<std::uint8_t> b = picture_fit::bmp_bytes(frame);
  // A fatal check inside the helper returns only from the helper; this wrapper stops the test too,
  // before pixel() indexes a file of the wrong size.
  ASSERT_NO_FATAL_FAILURE(tooltest::expect_loader_layout(b));
  EXPECT_EQ(tooltest::pixel(b, 0, 0), 0);
  EXPECT_EQ(tooltest::pixel(b, 5, 199), 199);
}

// Of a file only what makes the picture goes to the decoder: whatever rides along
// (text that inflates, profiles, comments, later frames) is left out, and a file
// cut short is left as it is from where the walk stops, for the decoder to refuse.
TEST(PictureSniff, KeepsOnlyWhatMakesThePicture) {
  using headers::Bytes;
  const auto png_chunk = [](const char* type, const Bytes& data) {
    Bytes b;
    pngfile::chunk(b, type, data);
    return b;
  };
  const Bytes sig_ihdr = pngfile::head(2, 2, 3);
  // The explicit lengths here and below are needed because a string built from a bare literal ends
  // at its first zero byte.
  const Bytes text = png_chunk("tEXt", headers::text(std::string("Comment\0hello", 13)));
  const Bytes ztxt = png_chunk("zTXt", headers::text(std::string("Comment\0\0", 9)) + pngfile::deflated({}, 1 << 20));
  const Bytes plte = png_chunk("PLTE", {0, 0, 0, 255, 255, 255});
  const Bytes iccp = png_chunk("iCCP", headers::text(std::string("p\0\0", 3)) + pngfile::deflated({}, 1 << 20));
  const Bytes trns = png_chunk("tRNS", {0, 1, 0, 2, 0, 3});
  const Bytes exif = png_chunk("eXIf", {'M', 'M', 0, 42});
  // 14 bytes are the whole 2x2 picture: two rows of one filter byte and 2 * 3 colour bytes.
  const Bytes idat = png_chunk("IDAT", pngfile::deflated(Bytes(14, 0)));
  const Bytes iend = png_chunk("IEND", {});
  // Announces 256 bytes of data but holds three, so the walk cannot step over it and must leave it
  // in place.
  const Bytes cut = {0, 0, 1, 0, 'I', 'D', 'A', 'T', 1, 2, 3};

  // Writes a single data block, whose length is one byte, so data can be at most 255 bytes long;
  // the closing zero ends the extension.
  const auto gif_ext = [](std::uint8_t label, const std::string& data) {
    Bytes b = {0x21, label, static_cast<std::uint8_t>(data.size())};
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0);
    return b;
  };
  Bytes gif_head = headers::text("GIF89a");
  gif_head.insert(gif_head.end(), {4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  // Marks colour 1 as transparent, which changes how the frame looks, so unlike the other
  // extensions it is kept.
  const Bytes gce = {0x21, 0xF9, 4, 1, 0, 0, 1, 0};
  const Bytes frame = {0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0, 2, 3, 0x84, 0x8F, 0x59, 0};
  const Bytes comment = gif_ext(0xFE, "a comment"), app = gif_ext(0xFF, "NETSCAPE2.0");

  // The big-endian length counts its own two bytes but not the marker: nine bytes of comment give
  // 11.
  const auto seg = [](std::uint8_t marker, const std::string& data) {
    Bytes b = {0xFF, marker, static_cast<std::uint8_t>((data.size() + 2) >> 8),
               static_cast<std::uint8_t>(data.size() + 2)};
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  const Bytes soi = {0xFF, 0xD8};
  const Bytes jfif = seg(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
  const Bytes com = seg(0xFE, "a comment");
  // Both Exif segments and the XMP one share marker 0xE1, yet only the first Exif is expected to
  // stay, so the marker alone cannot decide.
  const Bytes exif1 = seg(0xE1, std::string("Exif\0\0MM\0*", 10)), exif2 = seg(0xE1, std::string("Exif\0\0II*\0", 10));
  const Bytes xmp = seg(0xE1, "http://ns.adobe.com/xap/1.0/");
  const Bytes icc = seg(0xE2, std::string("ICC_PROFILE\0\1\1", 14));
  const Bytes adobe = seg(0xEE, "Adobe\0d\0\0\0\0\1");
  const Bytes sof = seg(0xC0, std::string("\x08\0\x02\0\x02\x01\x01\x11\0", 9));
  // The bytes after the scan header include a stuffed 0xFF 0x00 and a 0xFF 0xE1 that looks like a
  // segment; they must come through untouched.
  const Bytes scan =
      seg(0xDA, std::string("\x01\x01\0\0\x3F\0", 6)) + Bytes{0x12, 0x34, 0xFF, 0x00, 0xFF, 0xE1, 0xFF, 0xD9};

  const Bytes bmp = headers::bmp(40, 2, 2) + Bytes(40, 7);
  const struct {
    const char* name;
    Format format;
    // Order matters in both: PNG text after IEND and the second GIF frame are dropped, while both
    // IDAT chunks stay.
    Bytes file, kept;
  } cases[] = {
      {"png", Format::png, sig_ihdr + text + ztxt + plte + iccp + trns + exif + idat + idat + iend + text,
       sig_ihdr + plte + trns + idat + idat + iend},
      {"png cut short", Format::png, sig_ihdr + ztxt + idat + cut, sig_ihdr + idat + cut},
      {"gif", Format::gif, gif_head + comment + app + gce + frame + gce + frame + comment + Bytes{0x3B},
       gif_head + gce + frame + Bytes{0x3B}},
      {"gif cut short", Format::gif, gif_head + comment + gce + Bytes(frame.begin(), frame.end() - 3),
       gif_head + gce + Bytes(frame.begin(), frame.end() - 3)},
      {"jpeg", Format::jpeg, soi + jfif + com + exif1 + xmp + icc + exif2 + adobe + sof + scan,
       soi + jfif + exif1 + adobe + sof + scan},
      {"bmp", Format::bmp, bmp, bmp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because keep_picture_only edits the bytes in place.
    Bytes file = c.file;
    picture_sniff::keep_picture_only(c.format, file);
    EXPECT_TRUE(file == c.kept) << file.size() << " bytes kept, " << c.kept.size() << " wanted";
  }
}

// A progressive JPEG's scans are counted where they are, between segments and in
// the data of the scans before them, up to the limit; the same bytes inside a
// segment (an Exif thumbnail), stuffed bytes and restart markers are no scans.
TEST(PictureSniff, CountsAJpegsScansUpToTheLimit) {
  using headers::Bytes;
  const Bytes head = headers::jpeg(64, 64, 0xC2);
  const Bytes thumbnail = {0xFF, 0xE1, 0, 8, 0xFF, 0xDA, 0xFF, 0xDA, 0xFF, 0xDA};
  const Bytes scan = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0x3F, 0, 0x12, 0xFF, 0x00, 0xFF, 0xD3, 0x34};
  const Bytes tables = {0xFF, 0xC4, 0, 2};
  const auto scans = [&](std::size_t n, const Bytes& before = {}) {
    Bytes b = head + before;
    // Every second scan has a table segment before it, so scans are met both after a segment and
    // straight after the previous scan's data.
    for (std::size_t i = 0; i < n; ++i) b = b + (i % 2 ? tables : Bytes{}) + scan;
    return b + Bytes{0xFF, 0xD9};
  };
  const std::size_t limit = picture_sniff::max_jpeg_scans;
  // Drops the end marker and the last three data bytes; the header of the last scan survives, so
  // it still counts.
  const auto cut = [](Bytes b) {
    b.resize(b.size() - 5);
    return b;
  };
  const struct {
    const char* name;
    Bytes file;
    bool refused;
  } cases[] = {
      {"one scan", scans(1), false},
      {"at the limit", scans(limit), false},
      {"at the limit, a thumbnail's scans beside them", scans(limit, thumbnail), false},
      {"one past the limit", scans(limit + 1), true},
      {"cut short past the limit", cut(scans(limit + 1)), true},
      {"after its end", scans(limit) + scan, false},
  };
  for (const auto& c : cases) {
    const std::string problem = picture_sniff::scan_problem(c.file.data(), c.file.size());
    EXPECT_EQ(problem.empty(), !c.refused) << c.name << ": " << problem;
    if (c.refused) { EXPECT_EQ(problem, "the JPEG holds more scans than the 100-scan limit") << c.name; }
  }
}
