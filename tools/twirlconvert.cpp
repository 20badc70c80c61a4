// twirlconvert: turns a picture of any size and colour into the one layout the
// prototypers load (320x200, 8 bits, a 256-level grey ramp, rows bottom-up).
//
// Only PNG, JPEG, BMP and GIF are read, each by its own decoder, named from the
// file's first bytes, and of the file only what makes the picture; decoding is left
// to ImageMagick. Its samples are made 8-bit colour here as the browser makes them
// for the page (a 16-bit sample's high byte, CMYK by its inks), and the scaling
// and fitting into the frame are picture_fit's, which gets the decoded picture at
// its full size, as the page does: one picture gives one frame, whichever decoder
// read it.

#include <Magick++.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

#include "files/file_out.h"
#include "text/shown_text.h"
#include "text/whole_number.h"
#include "tools/picture_fit.h"
#include "tools/picture_sniff.h"


namespace {

constexpr const char* usage_line = "usage: twirlconvert [--fill GREY] input output.bmp";

void help() {
  std::printf(
      "%s\n"
      "Converts a PNG, JPEG, BMP or GIF picture (a GIF's first frame) into the 320x200\n"
      "256-grey BMP that pixtwirl and twirlite load. The picture is scaled to fit inside\n"
      "320x200 with its shape kept and centred; the uncovered rest is filled with GREY\n"
      "(0..255, default 0, black). Colours become grey by their luma (0.299 R + 0.587 G\n"
      "+ 0.114 B); a transparent part shows the fill grey. The input is never\n"
      "overwritten, and the output is replaced only by a complete file; an output of -\n"
      "is standard output. Pictures are taken up to 64 MiB and 16384x16384 pixels, 100\n"
      "megapixels in all (a JPEG of at most 100 scans), within 2 GiB of memory and a\n"
      "minute of processor time.\n"
      "\n"
      "  --fill GREY   grey level of the area the picture does not cover (default 0)\n"
      "  --help        show this text\n"
      "  --version     show the version\n",
      usage_line);
}

void version() {
  std::printf(
      "twirlconvert, the picture converter of pixtwirl and twirlite, by the pixtwirl authors, 2026\n"
      "Last compiled %s %s; decodes with %s.\n",
      __DATE__, __TIME__, MagickCore::GetMagickVersion(nullptr));
}

// Every line the converter writes names files and options as given, which may hold
// anything: control characters go out written as \xNN, so a name cannot retitle or
// reprogram the terminal it is shown on.
void say(std::FILE* to, const std::string& line) {
  const std::string shown = text::shown_in_line(line);
  std::fprintf(to, "twirlconvert: %s\n", shown.c_str());
  std::fflush(to);
}

[[noreturn]] void fail(int code, const std::string& message) {
  say(stderr, message);
  std::exit(code);
}

[[noreturn]] void usage_error(const std::string& message) {
  say(stderr, message + " (" + usage_line + ")");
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
    "  <policy domain=\"resource\" name=\"memory\" value=\"1800MiB\"/>\n"
    "  <policy domain=\"resource\" name=\"map\" value=\"0\"/>\n"
    "  <policy domain=\"resource\" name=\"list-length\" value=\"2\"/>\n"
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
  const std::string why = std::string(reason ? reason : "the picture library failed") +
                          (description && *description ? std::string(" (") + description + ")" : "");
  say(stderr, "cannot read " + input_name + ": " + why);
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

  // The whole run stays within 2 GiB: the library's pixels within 1800 MiB in memory,
  // never mapped or on disk, one picture at a time. A 100-megapixel picture takes
  // 800 MB, 1 GB with a palette, and an 8-bit grey one both at once for a moment
  // while it is read, as the library gives it its palette; beside them the file
  // (64 MiB at most, and the library's copy of it while it reads, let go once
  // decoded), then the 4 bytes a pixel handed to the fitting. What would go past
  // this fails in the library and is reported as the memory limit.
  Magick::ResourceLimits::memory(1800ull << 20);
  Magick::ResourceLimits::map(0);
  Magick::ResourceLimits::disk(0);
  Magick::ResourceLimits::listLength(2);
  Magick::ResourceLimits::area(256'000'000);
  Magick::ResourceLimits::width(picture_sniff::max_side);
  Magick::ResourceLimits::height(picture_sniff::max_side);
}

// The time a picture may take, decoded and fitted: a minute of processor time, all
// threads together, some twenty times what the largest picture takes. A decoder that
// goes past it (a file made to be slow) is stopped there, before anything is written.
constexpr int max_seconds = 60;
std::string over_time;  // the line told then, made before the clock starts

void out_of_time(int) {
  const ssize_t n = ::write(STDERR_FILENO, over_time.data(), over_time.size());
  (void)n;
  ::_exit(1);
}

void time_limit(bool on) {
  if (on) {
    over_time = "twirlconvert: " +
                text::shown_in_line("cannot read " + input_name + ": decoding it took more than the " +
                                    std::to_string(max_seconds) + "-second limit") +
                "\n";
    struct sigaction sa {};
    sa.sa_handler = out_of_time;
    ::sigaction(SIGPROF, &sa, nullptr);
  }
  itimerval t{};
  t.it_value.tv_sec = on ? max_seconds : 0;
  ::setitimer(ITIMER_PROF, &t, nullptr);
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // top row first
};

// A 16-bit sample as 8 bits: its high byte, as the browser takes it for the page,
// so one file gives one frame in both. An 8-bit sample, which the library holds as
// 257 times itself, comes back as it was.
constexpr std::uint8_t to_8bit(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

// A CMYK picture's colour as the browser makes it, from the inks (0 none, 255 full):
// each of red, green and blue is what its ink and the black leave, truncated.
constexpr std::uint8_t cmyk_to_rgb(std::uint8_t ink, std::uint8_t black) {
  return static_cast<std::uint8_t>((255 - ink) * (255 - black) / 255);
}

// Where the pixel at (x, y) of a width x height picture goes once the picture is
// turned upright as its orientation says (Exif's eight), in the upright picture of
// upright_width columns.
std::size_t upright_index(Magick::OrientationType o, int x, int y, int width, int height, int upright_width) {
  int ux = x, uy = y;
  switch (o) {
    case Magick::TopRightOrientation: ux = width - 1 - x; break;
    case Magick::BottomRightOrientation: ux = width - 1 - x, uy = height - 1 - y; break;
    case Magick::BottomLeftOrientation: uy = height - 1 - y; break;
    case Magick::LeftTopOrientation: ux = y, uy = x; break;
    case Magick::RightTopOrientation: ux = height - 1 - y, uy = x; break;
    case Magick::RightBottomOrientation: ux = height - 1 - y, uy = width - 1 - x; break;
    case Magick::LeftBottomOrientation: ux = y, uy = width - 1 - x; break;
    default: break;
  }
  return static_cast<std::size_t>(uy) * upright_width + ux;
}

bool sideways(Magick::OrientationType o) {
  return o == Magick::LeftTopOrientation || o == Magick::RightTopOrientation || o == Magick::RightBottomOrientation ||
         o == Magick::LeftBottomOrientation;
}

// What the library says when its pixels would pass its memory: a limit reached,
// named as one, never the file's fault.
bool out_of_memory(const std::string& reason) {
  return reason.find("resources exhausted") != std::string::npos ||
         reason.find("Memory allocation failed") != std::string::npos;
}

[[noreturn]] void memory_limit(const std::string& name) {
  fail(1, "cannot read " + name + ": decoding it needs more than the 2 GiB memory limit");
}

// The picture decoded by the format its first bytes named, at its full size, turned
// upright as it says, 8 bits a sample. The file is let go as soon as the library has
// read it. The samples are taken 16 bits deep, a band of rows at a time, and made
// 8-bit colour by the one conversion the page gets from the browser; the library
// turns no picture itself, so its memory holds one copy of the pixels.
Decoded decode(std::vector<std::uint8_t> file, const picture_sniff::Sniffed& sniffed, const std::string& name) {
  Magick::Image image;
  Decoded d;
  try {
    std::string warning;
    image.subRange(1);  // the first frame of an animation or a multi-page file
    image.magick(picture_sniff::decoder_name(sniffed.format));
    try {
      image.read(Magick::Blob(file.data(), file.size()));
    } catch (const Magick::Warning& w) {  // a slightly damaged JPEG, say: no reason to stop
      warning = magick_reason(w);
    }
    std::vector<std::uint8_t>().swap(file);
    image.quiet(true);  // nor is a warning of what follows
    if (image.columns() == 0 || image.rows() == 0) {
      if (out_of_memory(warning)) memory_limit(name);
      fail(1, "cannot read " + name + ": no picture could be decoded from it");
    }
    const std::string problem = picture_sniff::size_problem(image.columns(), image.rows());
    if (!problem.empty()) fail(1, "cannot read " + name + ": " + problem);
    const bool cmyk = image.colorSpace() == Magick::CMYKColorspace;
    if (!cmyk) image.colorSpace(Magick::sRGBColorspace);
    // Without an alpha channel the decoders may leave the opacity of every pixel
    // unset, so it is only asked for when the picture has one.
    const bool alpha = !cmyk && image.matte();
    const char* map = cmyk ? "CMYK" : alpha ? "RGBA" : "RGB";
    const int channels = cmyk || alpha ? 4 : 3;
    const int width = static_cast<int>(image.columns()), height = static_cast<int>(image.rows());
    const Magick::OrientationType o = image.orientation();
    d.width = sideways(o) ? height : width;
    d.height = sideways(o) ? width : height;
    d.rgba.assign(static_cast<std::size_t>(width) * height * 4, 255);
    constexpr int band = 16;
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * band * channels);
    for (int y0 = 0; y0 < height; y0 += band) {
      const int rows = std::min(band, height - y0);
      image.write(0, y0, width, rows, map, Magick::ShortPixel, samples.data());
      for (int r = 0; r < rows; ++r)
        for (int x = 0; x < width; ++x) {
          const std::uint16_t* s = &samples[(static_cast<std::size_t>(r) * width + x) * channels];
          std::uint8_t* p = &d.rgba[4 * upright_index(o, x, y0 + r, width, height, d.width)];
          if (cmyk) {
            const std::uint8_t k = to_8bit(s[3]);
            for (int c = 0; c < 3; ++c) p[c] = cmyk_to_rgb(to_8bit(s[c]), k);
          } else {
            for (int c = 0; c < channels; ++c) p[c] = to_8bit(s[c]);
          }
        }
    }
  } catch (const std::bad_alloc&) { throw; } catch (const std::exception& e) {
    const std::string reason = magick_reason(e);
    if (out_of_memory(reason)) memory_limit(name);
    fail(1, "cannot read " + name + ": " + reason);
  }
  return d;
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// A name for one of this process's open descriptors ("/dev/stdout", "/dev/fd/1",
// "/proc/self/fd/1"): a link into the process file system, or a name in it.
bool names_a_descriptor(const std::string& output) {
  char target[32] = {};
  const ssize_t n = ::readlink(output.c_str(), target, sizeof target - 1);
  if (n > 0 && (std::strncmp(target, "/proc/", 6) == 0 || std::strncmp(target, "/dev/fd/", 8) == 0)) return true;
  const std::size_t slash = output.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
  struct statfs fs {};
  return ::statfs(folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Where the picture goes: standard output for "-" and for a name of standard
// output; else a file replaced by a rename, so only a regular file (or a link to
// one, which is replaced, not written through) or a free name may stand there. A
// device, a FIFO, a socket or a folder would be swapped for a file (as root,
// "/dev/null" itself), so they are refused, as are other descriptors' names.
bool to_standard_output(const std::string& output) {
  if (output == "-") return true;
  struct stat st {};
  if (names_a_descriptor(output)) {
    struct stat out {};
    if (::stat(output.c_str(), &st) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && st.st_dev == out.st_dev &&
        st.st_ino == out.st_ino)
      return true;
    fail(1, "will not write " + output + ": it is an open descriptor, not a file (- writes to standard output)");
  }
  if (::stat(output.c_str(), &st) != 0) return false;  // free, or a dangling link: the rename says
  if (!S_ISREG(st.st_mode))
    fail(1, "will not write " + output + ": it is " + kind_of(st.st_mode) +
                ", not a regular file (- writes to standard output)");
  return false;
}

// The picture formats a name's extension may call for, by that extension (lower
// case). The converter writes one format, BMP: a file named for another would be
// a BMP under a false name, which the next program to open it takes for what the
// name says.
const char* other_format_named(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const struct {
    const char* ext;
    const char* format;
  } formats[] = {{"png", "PNG"},   {"jpg", "JPEG"},  {"jpeg", "JPEG"},   {"jpe", "JPEG"},  {"jfif", "JPEG"},
                 {"gif", "GIF"},   {"webp", "WebP"}, {"tif", "TIFF"},    {"tiff", "TIFF"}, {"avif", "AVIF"},
                 {"heic", "HEIC"}, {"heif", "HEIF"}, {"jxl", "JPEG XL"}, {"ppm", "PPM"},   {"pgm", "PGM"},
                 {"pbm", "PBM"},   {"pnm", "PNM"},   {"tga", "TGA"},     {"ico", "ICO"},   {"svg", "SVG"},
                 {"pcx", "PCX"},   {"qoi", "QOI"}};
  for (const auto& f : formats)
    if (ext == f.ext) return f.format;
  return nullptr;
}

int parse_grey(const char* s) {
  unsigned long long v = 0;
  if (!text::whole_number(s, 255, v)) usage_error(std::string("--fill wants a grey level 0..255, not '") + s + "'");
  return static_cast<int>(v);
}

// The picture under its name only when whole, and on the disk before it takes the name (a
// picture must outlast a power cut): files' pending file, which leaves an older file of
// the name as it was when any step fails. The signals that end a process wait until the
// temporary is named or removed, so a break in the middle leaves nothing behind; going
// past a file-size limit is a failed write like a full disk, reported as such, not a
// second death.
bool write_picture(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (path.empty() || path.back() == '/') {
    errno = path.empty() ? ENOENT : EISDIR;
    return false;
  }
  sigset_t ending, before, too_large;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) sigaddset(&ending, sig);
  sigemptyset(&too_large);
  sigaddset(&too_large, SIGXFSZ);
  sigprocmask(SIG_BLOCK, &ending, &before);
  files::PendingFile file(path);
  const bool ok = file.create() && file.write_all(bytes.data(), bytes.size()) && file.sync() &&
                  file.commit(files::Existing::replace);
  const int saved = errno;
  file.discard();
  const timespec now{};
  while (sigtimedwait(&too_large, nullptr, &now) == SIGXFSZ) {}
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = saved;
  return ok;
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
    } else if (a == "--version") {
      version();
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
  const bool to_stdout = to_standard_output(output);
  if (const char* format = to_stdout ? nullptr : other_format_named(output))
    fail(64, "will not write " + output + ": its name says " + format + ", and the converter writes a BMP; name it " +
                 output.substr(0, output.rfind('.')) + ".bmp");

  struct stat in_st {};
  std::vector<std::uint8_t> file = read_file(input, in_st);
  const picture_sniff::Sniffed sniffed = picture_sniff::sniff(file.data(), file.size());
  if (!sniffed.problem.empty()) fail(1, "cannot read " + input + ": " + sniffed.problem);
  if (sniffed.format == picture_sniff::Format::jpeg)
    if (const std::string p = picture_sniff::scan_problem(file.data(), file.size()); !p.empty())
      fail(1, "cannot read " + input + ": " + p);
  struct stat out_st {};
  if (!to_stdout && ::stat(output.c_str(), &out_st) == 0 && out_st.st_dev == in_st.st_dev &&
      out_st.st_ino == in_st.st_ino)
    fail(1, "will not write " + output + ": it is the input picture");
  picture_sniff::keep_picture_only(sniffed.format, file);

  input_name = input;
  try {
    start_library(argv[0]);
    time_limit(true);
    Decoded picture = decode(std::move(file), sniffed, input);
    const picture_fit::Size size = picture_fit::fitted_size(picture.width, picture.height);
    std::vector<std::uint8_t> frame =
        picture_fit::fit({picture.width, picture.height, picture_fit::Layout::rgba, picture.rgba.data()}, fill);
    std::vector<std::uint8_t>().swap(picture.rgba);
    time_limit(false);
    const std::vector<std::uint8_t> bytes = picture_fit::bmp_bytes(frame);
    if (to_stdout ? !files::write_fully(STDOUT_FILENO, bytes.data(), bytes.size()) : !write_picture(output, bytes))
      fail(1, "cannot write " + (to_stdout ? std::string("standard output") : output) + ": " + std::strerror(errno));
    // Standard output gets the file whole, once it is complete, or nothing. Then
    // what it read, the size it fitted to and where it wrote; beside the picture, not
    // in it, when the picture is standard output.
    say(to_stdout ? stderr : stdout,
        "read " + input + " (a " + std::to_string(picture.width) + "x" + std::to_string(picture.height) + " " +
            picture_sniff::decoder_name(sniffed.format) + "), fitted it to " + std::to_string(size.width) + "x" +
            std::to_string(size.height) + " in 320x200, wrote " +
            (to_stdout ? std::string("it to standard output") : output));
  } catch (const std::bad_alloc&) { fail(1, "cannot read " + input + ": out of memory"); }
  return 0;
}
