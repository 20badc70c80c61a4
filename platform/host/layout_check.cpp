#include "platform/host/layout_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "bmp/bmp_file.h"
#include "text/shown_text.h"

namespace host {
namespace {

std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool starts(const std::uint8_t* head, std::size_t got, const char* magic, std::size_t n) {
  return got >= n && std::memcmp(head, magic, n) == 0;
}

// 65078 as 65,078, as the messages print sizes.
std::string number(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// For the converter's command line: a name the shell takes as it stands, quoted
// where it would not.
std::string shell_word(const std::string& given) {
  // A name that begins with a dash would be taken for an option.
  const std::string name = given.empty() || given[0] != '-' ? given : "./" + given;
  bool plain = !name.empty();
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("._/-+,=:@%", c))) plain = false;
  if (plain) return name;
  std::string quoted = "'";
  for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// /pictures/photo.png -> photo.bmp, in the current folder; a BMP of another layout
// gets a name of its own.
std::string converted_name(const std::string& path) {
  const std::size_t last = path.rfind('/');
  const std::string name = last == std::string::npos ? path : path.substr(last + 1);
  const std::size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  if (ext == ".bmp" || ext == ".BMP") return stem + "-320x200.bmp";
  return stem + ".bmp";
}

}  // namespace

LayoutProblem layout_problem(const std::uint8_t* head, std::size_t got, std::uint64_t size) {
  if (starts(head, got, "\x89PNG", 4)) return {"looks like a PNG picture", true};
  if (starts(head, got, "\xFF\xD8\xFF", 3)) return {"looks like a JPEG picture", true};
  if (starts(head, got, "GIF8", 4)) return {"looks like a GIF picture", true};
  if (starts(head, got, "RIFF", 4) && got >= 12 && !std::memcmp(head + 8, "WEBP", 4))
    return {"looks like a WebP picture", false};
  if (starts(head, got, "BM", 2)) {
    if (got < 30) return {"is a BMP too short to hold its own header (" + number(size) + " bytes)", false};
    const std::uint32_t header = u32(head + 14);
    if (header < 40) return {"is a BMP of the old OS/2 layout", true};
    const std::int32_t w = static_cast<std::int32_t>(u32(head + 18));
    const std::int32_t h = static_cast<std::int32_t>(u32(head + 22));
    const unsigned bits = u16(head + 28);
    const std::uint32_t compression = got >= 34 ? u32(head + 30) : 0;
    const std::uint32_t at = u32(head + 10);
    const std::uint64_t rows = h < 0 ? -static_cast<std::int64_t>(h) : h;
    // Uncompressed, the pixels end where the header says they start plus the
    // rows, each padded to four bytes; a file that stops before is cut short,
    // whatever its layout, and no converter can make the picture whole.
    if (compression == 0 && w > 0 && bits > 0 &&
        size < at + rows * ((static_cast<std::uint64_t>(w) * bits + 31) / 32 * 4))
      return {
          "is a BMP of " + std::to_string(w) + "x" + std::to_string(rows) + " cut short (" + number(size) + " bytes)",
          false};
    if (w != bmp8::width || rows != bmp8::height || bits != 8)
      return {"is a BMP of " + std::to_string(w) + "x" + std::to_string(rows) + " at " + std::to_string(bits) +
                  (bits == 1 ? " bit" : " bits") + " a pixel",
              true};
    if (compression != 0) return {"is a compressed BMP", true};
    if (h < 0) return {"is a BMP stored top row first (it would show upside down)", true};
    if (at != bmp8::pixel_offset)
      return {"is a BMP whose pixels start at byte " + number(at) + ", not " + number(bmp8::pixel_offset), true};
    return {};
  }
  if (size < bmp8::file_bytes)
    return {"is too short for a picture (" + number(size) + " of " + number(bmp8::file_bytes) + " bytes)", false};
  return {"does not begin as a BMP does", false};
}

std::string layout_warning(int fd, const char* name, const char* program, const std::string& converter) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  std::uint8_t head[64];
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got < 0) return "";
  const LayoutProblem problem =
      layout_problem(head, static_cast<std::size_t>(got), static_cast<std::uint64_t>(st.st_size));
  if (problem.what.empty()) return "";
  const std::string shown = text::shown_in_line(name);
  std::string line =
      text::shown_in_line(program) + ": " + shown + " " + problem.what + ", not a 320x200 BMP of 8 bits a pixel; ";
  // The command only where the converter can read the file: one that would fail
  // helps nobody.
  if (problem.convertible)
    line += "`" + shell_word(converter) + " " + shell_word(shown) + " " + shell_word(converted_name(shown)) +
            "` turns it into one";
  else line += "`" + shell_word(converter) + "` turns a PNG, JPEG, BMP or GIF into one";
  return line;
}

}  // namespace host
