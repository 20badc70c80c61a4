// twirlconvert: turns a picture of any size and colour into the one layout the
// prototypers load (320x200, 8 bits, a 256-level grey ramp, rows bottom-up).
//
// Only PNG, JPEG, BMP and GIF are read, each by its own decoder, named from the
// file's first bytes; decoding, colour handling and scaling are left to ImageMagick,
// the fitting into the frame to picture_fit.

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

#include "tools/picture_fit.h"
#include "tools/picture_sniff.h"
#include "tools/write_atomically.h"

namespace {

constexpr const char* usage_line = "usage: twirlconvert [--fill GREY] input output.bmp";

void help() {
  std::printf(
      "%s\n"
      "Converts a PNG, JPEG, BMP or GIF picture into the 320x200 256-grey BMP that\n"
      "pixtwirl and twirlite load. The picture is scaled to fit inside 320x200 with its\n"
      "shape kept and centred; the uncovered rest is filled with GREY (0..255, default 0,\n"
      "black). Colours become grey by their luma (0.299 R + 0.587 G + 0.114 B); a\n"
      "transparent part shows the fill grey. The input is never overwritten, and the\n"
      "output is replaced only by a complete file. Pictures are taken up to 64 MiB and\n"
      "16384x16384 pixels, 100 megapixels in all.\n"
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
  if (const std::size_t colon = s.find(": "); colon != std::string::npos && colon < 40) s.erase(0, colon + 2);
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && (s.back() == ' ' || s.back() == '`' || s.back() == '\'')) s.pop_back();
  return s;
}

// Only a regular file is read: a FIFO would block the open and a device such as
// /dev/zero would never end. Opened without blocking for that reason, and read
// whole, up to the bound, so the decoder sees bytes rather than a name: a name such
// as "x:y" or "a[2]" is then never taken as a format prefix or a frame pick.
std::vector<std::uint8_t> read_file(const std::string& path, struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) fail(1, "cannot read " + path + ": " + std::strerror(errno));
  if (::fstat(fd, &st) != 0) fail(1, "cannot read " + path + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) fail(1, "cannot read " + path + ": " + std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) fail(1, "cannot read " + path + ": not a regular file");
  const std::uint64_t limit = picture_sniff::max_file_bytes;
  const std::string too_large = "cannot read " + path + ": larger than the 64 MiB limit";
  if (static_cast<std::uint64_t>(st.st_size) > limit) fail(1, too_large);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(1, "cannot read " + path + ": " + std::strerror(errno));
    }
    if (bytes.size() + static_cast<std::size_t>(n) > limit) fail(1, too_large);  // it grew
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  if (bytes.empty()) fail(1, "cannot read " + path + ": the file is empty");
  return bytes;
}

// The library is held to the four decoders by a policy of our own, read from a
// private folder that exists only while the library starts. Policies it finds
// elsewhere (the system's, the user's) are read after ours: they may narrow it,
// and one that opens a drawing or text format again is caught by the check after
// start-up, which then refuses the run.
constexpr const char* policy =
    "<policymap>\n"
    "  <policy domain=\"resource\" name=\"memory\" value=\"2GiB\"/>\n"
    "  <policy domain=\"resource\" name=\"map\" value=\"2GiB\"/>\n"
    "  <policy domain=\"resource\" name=\"disk\" value=\"0\"/>\n"
    "  <policy domain=\"resource\" name=\"area\" value=\"256MP\"/>\n"
    "  <policy domain=\"resource\" name=\"width\" value=\"16384\"/>\n"
    "  <policy domain=\"resource\" name=\"height\" value=\"16384\"/>\n"
    "  <policy domain=\"delegate\" rights=\"none\" pattern=\"*\"/>\n"
    "  <policy domain=\"filter\" rights=\"none\" pattern=\"*\"/>\n"
    "  <policy domain=\"path\" rights=\"none\" pattern=\"@*\"/>\n"
    "  <policy domain=\"coder\" rights=\"none\" pattern=\"*\"/>\n"
    "  <policy domain=\"coder\" rights=\"read\" pattern=\"{PNG,JPEG,BMP,GIF}\"/>\n"
    "</policymap>\n";

std::string input_name;  // for the library's fatal-error report

void fatal_magick(MagickCore::ExceptionType, const char* reason, const char* description) {
  std::string s = std::string(reason ? reason : "the picture library failed") +
                  (description && *description ? std::string(" (") + description + ")" : "");
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "twirlconvert: cannot read %s: %s\n", input_name.c_str(), s.c_str());
  ::_exit(1);
}

void start_library(const char* argv0) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/twirlconvert-XXXXXX";
  const std::string refused = "cannot restrict the picture library to PNG, JPEG, BMP and GIF";
  if (!::mkdtemp(folder.data())) fail(1, refused + ": " + std::strerror(errno));
  const std::string file = folder + "/policy.xml";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const std::size_t length = std::strlen(policy);
  const bool written = fd >= 0 && ::write(fd, policy, length) == static_cast<ssize_t>(length);
  const int saved = errno;
  if (fd >= 0) ::close(fd);
  if (!written) {
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
    fail(1, refused + ": " + std::strerror(saved));
  }
  const char* before = std::getenv("MAGICK_CONFIGURE_PATH");
  ::setenv("MAGICK_CONFIGURE_PATH", (folder + (before && *before ? ":" + std::string(before) : "")).c_str(), 1);

  MagickCore::SetFatalErrorHandler(fatal_magick);
  Magick::InitializeMagick(argv0);
  // Asking is what makes the library read its policies, while the file is there.
  bool held = true;
  for (const char* other : {"SVG", "MSVG", "MVG", "MSL", "TEXT", "TXT", "URL", "PS", "EPHEMERAL"})
    held = held && !MagickCore::IsRightsAuthorized(MagickCore::CoderPolicyDomain, MagickCore::ReadPolicyRights, other);
  for (const char* ours : {"PNG", "JPEG", "BMP", "GIF"})
    held = held && MagickCore::IsRightsAuthorized(MagickCore::CoderPolicyDomain, MagickCore::ReadPolicyRights, ours);
  ::unlink(file.c_str());
  ::rmdir(folder.c_str());
  if (!held) fail(1, refused + " (an ImageMagick policy.xml allows more)");

  Magick::ResourceLimits::memory(2ull << 30);
  Magick::ResourceLimits::map(2ull << 30);
  Magick::ResourceLimits::disk(0);
  Magick::ResourceLimits::area(256'000'000);
  Magick::ResourceLimits::width(picture_sniff::max_side);
  Magick::ResourceLimits::height(picture_sniff::max_side);
}

// The picture decoded by the format its first bytes named, turned upright and
// scaled by the library to the size it takes in the frame, then fitted.
std::vector<std::uint8_t> convert(const std::vector<std::uint8_t>& file, const picture_sniff::Sniffed& sniffed,
                                  const std::string& name, int fill) {
  Magick::Image image;
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
  try {
    image.quiet(true);  // a warning (say, a slightly damaged JPEG) is no reason to stop
    image.subRange(1);  // the first frame of an animation or a multi-page file
    image.magick(picture_sniff::decoder_name(sniffed.format));
    image.read(Magick::Blob(file.data(), file.size()));
    image.autoOrient();
    image.colorSpace(Magick::sRGBColorspace);
    if (image.columns() == 0 || image.rows() == 0)
      fail(1, "cannot read " + name + ": no picture could be decoded from it");
    const std::string problem = picture_sniff::size_problem(image.columns(), image.rows());
    if (!problem.empty()) fail(1, "cannot read " + name + ": " + problem);
    const picture_fit::Size size =
        picture_fit::fitted_size(static_cast<int>(image.columns()), static_cast<int>(image.rows()));
    if (size != picture_fit::Size{static_cast<int>(image.columns()), static_cast<int>(image.rows())}) {
      Magick::Geometry exact(size.width, size.height);
      exact.aspect(true);
      image.resize(exact);
    }
    w = static_cast<int>(image.columns());
    h = static_cast<int>(image.rows());
    if (picture_fit::Size{w, h} != size) fail(1, "cannot read " + name + ": the picture has no usable size");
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
  } catch (const std::bad_alloc&) { throw; } catch (const std::exception& e) {
    fail(1, "cannot read " + name + ": " + magick_reason(e));
  }
  return picture_fit::fit({w, h, picture_fit::Layout::rgba, rgba.data()}, fill);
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
  if (names.size() != 2) usage_error(names.size() < 2 ? "needs an input and an output file" : "too many files");
  const std::string& input = names[0];
  const std::string& output = names[1];

  struct stat in_st {};
  const std::vector<std::uint8_t> file = read_file(input, in_st);
  const picture_sniff::Sniffed sniffed = picture_sniff::sniff(file.data(), file.size());
  if (!sniffed.problem.empty()) fail(1, "cannot read " + input + ": " + sniffed.problem);
  struct stat out_st {};
  if (::stat(output.c_str(), &out_st) == 0 && out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino)
    fail(1, "will not write " + output + ": it is the input picture");

  input_name = input;
  try {
    start_library(argv[0]);
    const std::vector<std::uint8_t> frame = convert(file, sniffed, input, fill);
    if (!write_atomically(output, picture_fit::bmp_bytes(frame)))
      fail(1, "cannot write " + output + ": " + std::strerror(errno));
  } catch (const std::bad_alloc&) { fail(1, "cannot read " + input + ": out of memory"); }
  return 0;
}
