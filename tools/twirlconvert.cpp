// twirlconvert: turns a picture of any size and colour into the one layout the
// prototypers load (320x200, 8 bits, a 256-level grey ramp, rows bottom-up).
//
// Decoding, colour handling and scaling are left to ImageMagick; this file only fits
// the picture into the frame, takes its luma and writes the bytes.

#include <Magick++.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bmp/bmp_file.h"

namespace {

constexpr const char* usage_line = "usage: twirlconvert [--fill GREY] input output.bmp";

void help() {
  std::printf(
      "%s\n"
      "Converts a PNG, JPEG, BMP or other picture into the 320x200 256-grey BMP that\n"
      "pixtwirl and twirlite load. The picture is scaled to fit inside 320x200 with its\n"
      "shape kept and centred; the uncovered rest is filled with GREY (0..255, default 0,\n"
      "black). Colours become grey by their luma (0.299 R + 0.587 G + 0.114 B); a\n"
      "transparent part shows the fill grey. The input is never overwritten.\n"
      "\n"
      "  --fill GREY   grey level of the area the picture does not cover (default 0)\n"
      "  --help        show this text\n",
      usage_line);
}

[[noreturn]] void fail(int code, const std::string& message) {
  std::fprintf(stderr, "twirlconvert: %s\n", message.c_str());
  std::exit(code);
}

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "twirlconvert: %s (%s)\n", message.c_str(), usage_line);
  std::exit(2);
}

// ImageMagick's messages carry the reporting source file after " @ " and may quote
// the (empty) blob name; keep the part a user can act on, on one line.
std::string magick_reason(const std::exception& e) {
  std::string s = e.what();
  if (const std::size_t at = s.find(" @ "); at != std::string::npos) s.erase(at);
  if (const std::size_t colon = s.find(": "); colon != std::string::npos && colon < 40)
    s.erase(0, colon + 2);
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && (s.back() == ' ' || s.back() == '`' || s.back() == '\''))
    s.pop_back();
  return s;
}

// Reads the whole file ourselves, so ImageMagick sees bytes rather than a name: a
// name such as "x:y" or "a[2]" is then never read as a format prefix or a frame pick.
std::vector<char> read_file(const std::string& path, struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(1, "cannot read " + path + ": " + std::strerror(errno));
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    fail(1, "cannot read " + path + ": " + std::strerror(e));
  }
  std::vector<char> bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(1, "cannot read " + path + ": " + std::strerror(errno));
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  if (bytes.empty()) fail(1, "cannot read " + path + ": the file is empty");
  return bytes;
}

std::vector<std::uint8_t> convert(const std::vector<char>& file, const std::string& name,
                                  int fill) {
  Magick::Image image;
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
  try {
    image.quiet(true);  // a warning (say, a slightly damaged JPEG) is no reason to stop
    image.subRange(1);  // the first frame of an animation or a multi-page file
    image.read(Magick::Blob(file.data(), file.size()));
    image.autoOrient();
    image.colorSpace(Magick::sRGBColorspace);
    if (image.columns() != bmp8::width || image.rows() != bmp8::height)
      image.resize(Magick::Geometry(bmp8::width, bmp8::height));  // fits inside, shape kept
    w = static_cast<int>(image.columns());
    h = static_cast<int>(image.rows());
    if (w < 1 || h < 1 || w > bmp8::width || h > bmp8::height)
      fail(1, "cannot read " + name + ": the picture has no usable size");
    // Without an alpha channel the decoders may leave the opacity of every pixel
    // unset, so it is only asked for when the picture has one.
    rgba.assign(static_cast<std::size_t>(w) * h * 4, 255);
    if (image.matte()) {
      image.write(0, 0, w, h, "RGBA", Magick::CharPixel, rgba.data());
    } else {
      std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
      image.write(0, 0, w, h, "RGB", Magick::CharPixel, rgb.data());
      for (std::size_t i = 0; i < rgb.size() / 3; ++i)
        for (int c = 0; c < 3; ++c) rgba[4 * i + c] = rgb[3 * i + c];
    }
  } catch (const std::exception& e) {
    fail(1, "cannot read " + name + ": " + magick_reason(e));
  }

  std::vector<std::uint8_t> frame(bmp8::width * bmp8::height, static_cast<std::uint8_t>(fill));
  const int ox = (bmp8::width - w) / 2;
  const int oy = (bmp8::height - h) / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      const int luma = (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000;
      const int a = p[3];
      frame[(oy + y) * bmp8::width + ox + x] =
          static_cast<std::uint8_t>((luma * a + fill * (255 - a) + 127) / 255);
    }
  return frame;
}

int parse_grey(const char* s) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (*s == '\0' || *end != '\0' || errno != 0 || v < 0 || v > 255)
    usage_error(std::string("--fill wants a grey level 0..255, not '") + s + "'");
  return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  int fill = 0;
  std::vector<std::string> names;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (options_done || a.empty() || a[0] != '-' || a == "-") {
      names.push_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "--help" || a == "-h") {
      help();
      return 0;
    } else if (a == "--fill") {
      if (i + 1 >= argc) usage_error("--fill needs a grey level");
      fill = parse_grey(argv[++i]);
    } else if (a.rfind("--fill=", 0) == 0) {
      fill = parse_grey(argv[i] + 7);
    } else {
      usage_error("unknown option " + a);
    }
  }
  if (names.size() != 2)
    usage_error(names.size() < 2 ? "needs an input and an output file" : "too many files");
  const std::string& input = names[0];
  const std::string& output = names[1];

  struct stat in_st {};
  const std::vector<char> file = read_file(input, in_st);
  struct stat out_st {};
  if (::stat(output.c_str(), &out_st) == 0 && out_st.st_dev == in_st.st_dev &&
      out_st.st_ino == in_st.st_ino)
    fail(1, "will not write " + output + ": it is the input picture");

  Magick::InitializeMagick(argv[0]);
  const std::vector<std::uint8_t> frame = convert(file, input, fill);
  if (!bmp8::write(output, frame.data(), bmp8::grey_ramp()))
    fail(1, "cannot write " + output + ": " + std::strerror(errno));
  return 0;
}
