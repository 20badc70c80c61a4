#include "platform/host/layout_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool starts(const std::uint8_t* head, std::size_t got, const char* magic, std::size_t n) {
  return got >= n && std::memcmp(head, magic, n) == 0;
}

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
std::string shell_word(const std::string& name) {
  bool plain = !name.empty();
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("._/-+,=:@%", c))) plain = false;
  if (plain) return name;
  std::string quoted = "'";
  for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// photo.png -> photo.bmp; a BMP of another layout gets a name of its own.
std::string converted_name(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  if (ext == ".bmp" || ext == ".BMP") return stem + "-320x200.bmp";
  return stem + ".bmp";
}

}  // namespace

std::string layout_problem(const std::uint8_t* head, std::size_t got, std::uint64_t size) {
  if (starts(head, got, "\x89PNG", 4)) return "looks like a PNG picture";
  if (starts(head, got, "\xFF\xD8\xFF", 3)) return "looks like a JPEG picture";
  if (starts(head, got, "GIF8", 4)) return "looks like a GIF picture";
  if (starts(head, got, "RIFF", 4) && got >= 12 && !std::memcmp(head + 8, "WEBP", 4)) return "looks like a WebP picture";
  if (starts(head, got, "BM", 2)) {
    if (got < 30) return "is a BMP too short to hold its own header (" + number(size) + " bytes)";
    const std::uint32_t header = u32(head + 14);
    if (header < 40) return "is a BMP of the old OS/2 layout";
    const std::int32_t w = static_cast<std::int32_t>(u32(head + 18));
    const std::int32_t h = static_cast<std::int32_t>(u32(head + 22));
    const unsigned bits = u16(head + 28);
    const std::uint32_t compression = got >= 34 ? u32(head + 30) : 0;
    if (w != 320 || (h != 200 && h != -200) || bits != 8)
      return "is a BMP of " + std::to_string(w) + "x" + std::to_string(h < 0 ? -static_cast<long>(h) : h) + " at " +
             std::to_string(bits) + (bits == 1 ? " bit" : " bits") + " a pixel";
    if (compression != 0) return "is a compressed BMP";
    if (h < 0) return "is a BMP stored top row first (it would show upside down)";
    if (const std::uint32_t at = u32(head + 10); at != 1078)
      return "is a BMP whose pixels start at byte " + number(at) + ", not 1,078";
    if (size < picture_layout_bytes)
      return "is a 320x200 BMP cut short (" + number(size) + " of " + number(picture_layout_bytes) + " bytes)";
    return "";
  }
  if (size < picture_layout_bytes)
    return "is too short for a picture (" + number(size) + " of " + number(picture_layout_bytes) + " bytes)";
  return "does not begin as a BMP does";
}

std::string layout_warning(int fd, const char* name, const char* program) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  std::uint8_t head[64];
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got < 0) return "";
  const std::string problem = layout_problem(head, static_cast<std::size_t>(got), static_cast<std::uint64_t>(st.st_size));
  if (problem.empty()) return "";
  const std::string shown = shown_name(name);
  return std::string(program) + ": " + shown + " " + problem + ", not a 320x200 BMP of 8 bits a pixel; `twirlconvert " +
         shell_word(shown) + " " + shell_word(converted_name(shown)) + "` turns it into one";
}

std::string shown_name(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace host
