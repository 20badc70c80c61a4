// The pixels the terminal display sends, read back by a small terminal of the
// test's own that speaks both ways of drawing: the graphics protocol's images (its
// chunks, base64, the PNG inside: chunks, CRCs, the deflate stream, the filter)
// and sixel (registers, repeats, bands). What it paints must be the frame through
// the DAC, every frame pixel a square where the layout says, black around it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/native/term_graphics.h"
#include "platform/pc_types.h"

namespace {

using host::PixelLayout;
using host::TermAnswers;
using host::TermWay;

// Lies outside the 24-bit colours 0 to 0xFFFFFF, so a pixel nothing painted can be told from
// black, which is 0. It marks undefined sixel registers too.
constexpr std::int64_t untouched = -1;

// CRC-32 worked out bit by bit, lowest bit first, over the n bytes from position from. The range
// must lie inside s, as nothing here checks it.
std::uint32_t crc32_of(const std::string& s, std::size_t from, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = from; i < from + n; ++i) {
    c ^= static_cast<std::uint8_t>(s[i]);
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// Reads four bytes, highest first. Each goes through uint8_t because a plain char may be signed,
// and a byte such as 0x89 would otherwise spread its sign over the higher bits. The caller sees to
// it that the four bytes exist.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t{static_cast<std::uint8_t>(s[at])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 8) | static_cast<std::uint8_t>(s[at + 3]);
}

// Pixels row by row as 0xRRGGBB, in the same 64-bit form as PixelScreen's, so they can be copied
// across as they are.
struct Image {
  int w = 0, h = 0;
  std::vector<std::int64_t> rgb;
};

// Deflate, as RFC 1951 defines it, for the stored blocks and the fixed codes; a
// block of codes of its own is reported, not read. at comes back past the stream.
bool inflate(const std::string& z, std::string& out, std::size_t& at, std::string& error) {
  // Position in bits from the start of z: byte bit / 8, and within it bit % 8 counted from the low
  // end.
  std::size_t bit = 0;
  // Takes n bits as a number, the first one read being the lowest. With n = 0 it gives 0 and moves
  // nothing, which codes without extra bits rely on. Past the end it sets error and returns 0, so
  // callers must look at error and not at the value.
  auto take = [&](int n) -> int {
    int v = 0;
    for (int k = 0; k < n; ++k, ++bit) {
      if (bit / 8 >= z.size()) {
        error = "deflate stream cut short";
        return 0;
      }
      v |= ((static_cast<std::uint8_t>(z[bit / 8]) >> (bit % 8)) & 1) << k;
    }
    return v;
  };
  // The fixed literal and length codes, read a bit at a time, highest first.
  auto symbol = [&]() -> int {
    int code = 0;
    // The fixed codes are 7, 8 or 9 bits long, so the code grows by a bit until it falls in a
    // range of its length. For example, the 8-bit 0x30 is literal 0 and 0xBF is literal 143, while
    // the 9-bit 0x190 is literal 144.
    for (int len = 1; len <= 9 && error.empty(); ++len) {
      code = (code << 1) | take(1);
      if (len == 7 && code <= 0x17) return 256 + code;
      if (len == 8 && code >= 0x30 && code <= 0xBF) return code - 0x30;
      if (len == 8 && code >= 0xC0 && code <= 0xC7) return 280 + code - 0xC0;
      if (len == 9 && code >= 0x190) return 144 + code - 0x190;
    }
    if (error.empty()) error = "not a fixed code";
    return -1;
  };
  // Indexed by symbol - 257: the shortest length of each code, with the number of extra bits to
  // add in the table below. Symbol 265 is index 8, base 11 with one extra bit, so a length of 11
  // or 12.
  static const int length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  for (bool last = false; !last && error.empty();) {
    last = take(1);
    const int type = take(2);
    if (type == 0) {
      // A stored block's lengths start on a byte boundary: after the three header bits of a first
      // block, bit goes from 3 to 8. A position already on a boundary stays where it is.
      bit = (bit + 7) / 8 * 8;
      const int len = take(16), nlen = take(16);
      // The second length is the first with its 16 bits inverted, as 0xFFFA is for 5. The size
      // test comes before the copy, since append would silently take fewer bytes than asked for.
      if ((len ^ 0xFFFF) != nlen || bit / 8 + len > z.size()) {
        error = "bad stored block";
        return false;
      }
      out.append(z, bit / 8, len);
      bit += 8 * static_cast<std::size_t>(len);
    } else if (type == 1) {
      // Symbol 256 ends the block. A symbol may come back together with an error when the stream
      // runs out, so error is tested first.
      for (int v = symbol(); error.empty() && v != 256; v = symbol()) {
        if (v < 256) {
          out += static_cast<char>(v);
          continue;
        }
        // The 8-bit codes 0xC6 and 0xC7 come out as 286 and 287, which stand for no length and
        // would index past the 29 entries of the tables.
        if (v > 285) {
          error = "a length code past 285";
          break;
        }
        const int length = length_base[v - 257] + take(length_extra[v - 257]);
        // The distance code is five bits with the highest first, like the literal codes and unlike
        // the extra bits that follow it.
        int dcode = 0;
        for (int k = 0; k < 5; ++k) dcode = (dcode << 1) | take(1);
        if (dcode >= 30) {
          error = "a distance code past 29";
          break;
        }
        // Distances 1 to 4 have codes of their own; from code 4 on, each pair of codes has one
        // more extra bit than the pair before. Code 4 gives one extra bit and base 5, code 5 base
        // 7, and code 29 thirteen extra bits and base 24577.
        const int extra = dcode < 4 ? 0 : dcode / 2 - 1;
        const int base = dcode < 4 ? dcode + 1 : ((2 + (dcode & 1)) << extra) + 1;
        const std::size_t distance = static_cast<std::size_t>(base + take(extra));
        if (distance > out.size()) {
          error = "a copy from before the start";
          break;
        }
        // Copied a byte at a time because the source may run into what is being written: at
        // distance 1 the last byte is repeated length times.
        for (int k = 0; k < length; ++k) out += out[out.size() - distance];
      }
    } else {
      error = type == 2 ? "a block of codes of its own" : "a block of the reserved type";
    }
  }
  // The last block may end inside a byte; the checksum after it starts at the next whole one.
  at = (bit + 7) / 8;
  return error.empty();
}

// An 8-bit indexed PNG, as the format defines it.
Image decode_png(const std::string& png, std::string& error) {
  Image img;
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) {
    error = "no PNG signature";
    return img;
  }
  std::vector<std::int64_t> palette;
  // The data of the IDAT chunks is joined before it is read, since the compressed stream may be
  // split between them at any byte.
  std::string zdata;
  int depth = 0, type = -1;
  bool ended = false;
  // A chunk takes at least 12 bytes: length, type and CRC, four each. The walk stops at IEND, and
  // a file that runs out before it is refused below.
  for (std::size_t at = 8; at + 12 <= png.size() && !ended;) {
    const std::uint32_t n = be32(png, at);
    const std::string kind = png.substr(at + 4, 4);
    if (at + 12 + n > png.size()) {
      error = "chunk " + kind + " cut short";
      return img;
    }
    // The CRC covers the type and the data but not the length, hence n + 4 bytes from at + 4. The
    // stored value follows the data.
    if (crc32_of(png, at + 4, n + 4) != be32(png, at + 8 + n)) {
      error = "bad CRC in " + kind;
      return img;
    }
    const std::string data = png.substr(at + 8, n);
    if (kind == "IHDR") {
      img.w = static_cast<int>(be32(data, 0));
      img.h = static_cast<int>(be32(data, 4));
      depth = data[8];
      type = data[9];
    } else if (kind == "PLTE") {
      for (std::size_t i = 0; i + 2 < data.size(); i += 3)
        palette.push_back((std::int64_t{static_cast<std::uint8_t>(data[i])} << 16) |
                          (static_cast<std::uint8_t>(data[i + 1]) << 8) | static_cast<std::uint8_t>(data[i + 2]));
    } else if (kind == "IDAT") {
      zdata += data;
    } else if (kind == "IEND") {
      ended = true;
    }
    at += 12 + n;
  }
  // Type 3 is a palette image. Asking for all 256 entries lets any pixel byte index the palette
  // further down without a check.
  if (!ended || depth != 8 || type != 3 || palette.size() != 256) {
    error = "not a whole 8-bit indexed PNG with 256 colours";
    return img;
  }
  // zlib: header, blocks, Adler-32 of what they hold.
  if (zdata.size() < 6 || (static_cast<std::uint8_t>(zdata[0]) * 256 + static_cast<std::uint8_t>(zdata[1])) % 31) {
    // The two header bytes, read as one number with the high byte first, must divide by 31, as
    // 0x7801 = 30721 = 31 * 991 does. Six bytes are the header and the Adler-32 alone.
    error = "bad zlib header";
    return img;
  }
  std::string raw;
  std::size_t at = 0;
  // The stream is handed over without its two header bytes, so the position that comes back is two
  // short and is put right on the next line.
  if (!inflate(zdata.substr(2), raw, at, error)) return img;
  at += 2;
  // Adler-32: a is one plus the sum of the bytes, b the sum of the values a takes, both modulo
  // 65521. The stored number has b in its high half.
  std::uint32_t a = 1, b = 0;
  for (const char ch : raw) {
    a = (a + static_cast<std::uint8_t>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  if (at + 4 > zdata.size() || be32(zdata, at) != ((b << 16) | a)) {
    error = "bad Adler-32";
    return img;
  }
  // Each row has a filter byte ahead of its pixels, so 320x200 unpacks to 321 * 200 = 64200 bytes.
  if (raw.size() != static_cast<std::size_t>(img.w + 1) * img.h) {
    error = "image data of the wrong size";
    return img;
  }
  img.rgb.resize(static_cast<std::size_t>(img.w) * img.h);
  for (int y = 0; y < img.h; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * (img.w + 1);
    // Filter 0 leaves the bytes as they are. Any other would need the neighbouring pixels to undo,
    // and counts as an error here.
    if (raw[row] != 0) {
      error = "a filtered row";
      return img;
    }
    for (int x = 0; x < img.w; ++x)
      img.rgb[static_cast<std::size_t>(y) * img.w + x] = palette[static_cast<std::uint8_t>(raw[row + 1 + x])];
  }
  return img;
}

// Gathers six bits a character and gives out a byte whenever eight are there. Bits left over at
// the end are padding and are dropped: "TWE=" gives the two bytes "Ma". Bits shifted off the top
// of acc have already been used.
std::string unbase64(const std::string& in, std::string& error) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') break;
    else {
      error = "not base64";
      return out;
    }
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// A terminal of px_w x px_h pixels in cells of cell_w x cell_h, as far as the
// display uses it: cursor moves, save and restore, black erase below, both kinds
// of image. Sixel registers are kept from image to image, as the display asks.
struct PixelScreen {
  int cols, rows, cell_w, cell_h;
  std::vector<std::int64_t> px;
  int row = 0, col = 0, saved_row = 0, saved_col = 0;
  bool black = false;  // the background is colour 0
  // 0xRRGGBB by register number, or untouched until defined. A frame sent without its palette
  // draws with what an earlier one left here.
  std::int64_t registers[256];
  std::set<std::string> images;  // image and placement ids the terminal holds
  // The keys of the first chunk and the base64 so far of an image still arriving. Empty keys mean
  // that the next chunk starts a new image.
  std::string kitty_keys, kitty_payload;
  // Counts every register definition, so a test can tell whether a frame sent its colours again.
  int palette_definitions = 0;
  // Once set it stays: feed() does nothing more, and shows() reports it before it looks at a
  // pixel.
  std::string error;

  PixelScreen(int c, int r, int cw, int ch)
      : cols(c), rows(r), cell_w(cw), cell_h(ch), px(static_cast<std::size_t>(c * cw) * r * ch, untouched) {
    for (auto& reg : registers) reg = untouched;
  }
  int width() const { return cols * cell_w; }
  std::int64_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * width() + x]; }
  // Drawing outside the screen is reported, not clipped, so a picture placed wrongly cannot pass
  // by losing its edge.
  void set(int x, int y, std::int64_t v) {
    if (x < 0 || y < 0 || x >= width() || y >= rows * cell_h) {
      error = "drew off the screen at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      return;
    }
    px[static_cast<std::size_t>(y) * width() + x] = v;
  }

  // Splits "a=T,f=100" into a map. An item without '=' is passed over, and of two items with the
  // same key the later one wins.
  static std::map<std::string, std::string> keys_of(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find(',', at);
      if (end == std::string::npos) end = text.size();
      const std::string kv = text.substr(at, end - at);
      const std::size_t eq = kv.find('=');
      if (eq != std::string::npos) keys[kv.substr(0, eq)] = kv.substr(eq + 1);
      at = end + 1;
    }
    return keys;
  }

  void graphics_command(const std::string& body) {
    if (body.empty() || body[0] != 'G') {
      error = "an application command that is not the graphics protocol's";
      return;
    }
    const std::size_t semi = body.find(';');
    // The keys stand between the 'G' and the first ';', or run to the end if there is no payload.
    // In "Gm=0;AAAA" the semicolon is at 4, so three characters, "m=0", are taken.
    const std::string keys_text = body.substr(1, semi == std::string::npos ? std::string::npos : semi - 1);
    const auto keys = keys_of(keys_text);
    // A deletion is taken to drop whatever images are held. It returns before the chunk handling,
    // so its keys do not become those of a new image.
    if (keys.count("a") && keys.at("a") == "d") {
      images.clear();
      return;
    }
    if (kitty_keys.empty()) kitty_keys = keys_text;
    else if (keys_text != "m=0" && keys_text != "m=1") error = "a later chunk with keys of its own: " + keys_text;
    if (semi != std::string::npos) kitty_payload += body.substr(semi + 1);
    // m=1 says that more chunks follow, so the payload is only kept. With m=0, or no m at all, the
    // image is complete and is decoded below.
    if (keys.count("m") && keys.at("m") == "1") return;
    const auto k = keys_of(kitty_keys);
    // Cleared before decoding, with k already holding a copy, so that the next command is taken as
    // the first chunk of another image.
    kitty_keys.clear();
    const std::string payload = std::move(kitty_payload);
    kitty_payload.clear();
    // The commas put round both sides make the match cover a whole item: f=1000 does not pass for
    // f=100. Among the keys asked for, q=2 keeps the terminal from answering and C=1 keeps the
    // cursor where it is.
    for (const char* want : {"a=T", "f=100", "q=2", "C=1"})
      if (("," + keys_of_text(k) + ",").find(std::string(",") + want + ",") == std::string::npos)
        error = std::string("the image is sent without ") + want;
    if (!error.empty()) return;
    // A set, so an image sent again under the same ids adds nothing, while one under new ids shows
    // up as a second entry.
    images.insert("i=" + k.at("i") + ",p=" + k.at("p"));
    const std::string png = unbase64(payload, error);
    if (!error.empty()) return;
    const Image img = decode_png(png, error);
    if (!error.empty()) return;
    const int x0 = col * cell_w + std::stoi(k.at("X")), y0 = row * cell_h + std::stoi(k.at("Y"));
    if (std::stoi(k.at("X")) >= cell_w || std::stoi(k.at("Y")) >= cell_h) error = "an offset past the cell";
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) set(x0 + x, y0 + y, img.rgb[static_cast<std::size_t>(y) * img.w + x]);
  }

  static std::string keys_of_text(const std::map<std::string, std::string>& k) {
    std::string s;
    for (const auto& [key, value] : k) s += (s.empty() ? "" : ",") + key + "=" + value;
    return s;
  }

  // Rounds to the nearest level: 50 per cent is (12750 + 50) / 100 = 128, and 100 per cent is 255.
  static int percent_to_8bit(int p) { return (p * 255 + 50) / 100; }

  void sixel(const std::string& body) {
    std::size_t i = body.find('q');
    if (i == std::string::npos || body.substr(0, i) != "0;1;0") {
      error = "sixel without the parameters that keep pixels no sixel sets";
      return;
    }
    ++i;
    // Sixel has no offset within the cell. A picture whose corner falls inside one has to reach it
    // with sixels that set nothing.
    const int x0 = col * cell_w, y0 = row * cell_h;
    int x = 0, band = 0, current = -1;
    // Reads digits from i and stops at the first other character. With no digit there it gives 0
    // and does not move.
    auto number = [&]() {
      int n = 0;
      while (i < body.size() && body[i] >= '0' && body[i] <= '9') n = n * 10 + (body[i++] - '0');
      return n;
    };
    while (i < body.size() && error.empty()) {
      const char c = body[i];
      if (c == '"') {
        ++i;
        // The four raster numbers are read past and not used; what is painted depends on the
        // sixels alone.
        for (int k = 0; k < 4; ++k) {
          number();
          if (i < body.size() && body[i] == ';') ++i;
        }
      } else if (c == '#') {
        ++i;
        const int n = number();
        // "#5" chooses register 5, while "#5;2;100;0;0" defines it as red. A definition does not
        // choose the register here, so a plain "#5" must still come before its sixels.
        if (i < body.size() && body[i] == ';') {
          ++i;
          int v[4];
          for (int k = 0; k < 4; ++k) {
            v[k] = number();
            if (k < 3 && i < body.size() && body[i] == ';') ++i;
          }
          if (v[0] != 2) error = "a colour not given as RGB";
          if (v[1] > 100 || v[2] > 100 || v[3] > 100) error = "a per cent above 100";
          registers[n] = (percent_to_8bit(v[1]) << 16) | (percent_to_8bit(v[2]) << 8) | percent_to_8bit(v[3]);
          ++palette_definitions;
        } else {
          current = n;
        }
      } else if (c == '$') {
        // Back to the left edge of the same band: this is how several colours share the same six
        // lines, each pass setting its own pixels.
        x = 0;
        ++i;
      } else if (c == '-') {
        x = 0;
        ++band;
        ++i;
      } else if (c == '!' || (c >= '?' && c <= '~')) {
        // A sixel is one column of six pixels. "!5~" is the same as "~~~~~", and a sixel without a
        // count is drawn once.
        int repeat = 1;
        if (c == '!') {
          ++i;
          repeat = number();
        }
        if (i >= body.size() || body[i] < '?' || body[i] > '~') {
          error = "a repeat of nothing";
          return;
        }
        // The character less '?' is six bits with the lowest at the top: '~' is 63, the whole
        // column, and 'A' is 2, the second line only. A '?' sets nothing and so needs no colour.
        const int bits = body[i++] - '?';
        if (bits && (current < 0 || registers[current] == untouched)) error = "a sixel of an undefined colour";
        // x moves on for empty sixels too. Bits that are 0 leave the pixel as it was, so a colour
        // does not wipe out those drawn before it in the band.
        for (int k = 0; k < repeat; ++k, ++x)
          for (int r = 0; r < 6; ++r)
            if (bits & (1 << r)) set(x0 + x, y0 + band * 6 + r, registers[current]);
      } else {
        error = std::string("unexpected in sixel: ") + c;
      }
    }
  }

  // Takes whole sequences and reports whatever it does not know, text included, so a stray byte in
  // the display's output fails the test. A sequence must not be split between two calls, as
  // nothing unfinished is kept.
  void feed(const std::string& t) {
    for (std::size_t i = 0; i < t.size() && error.empty();) {
      if (t[i] != '\x1b' || i + 1 >= t.size()) {
        error = "a byte outside a sequence: " + std::to_string(static_cast<std::uint8_t>(t[i]));
        return;
      }
      const char kind = t[i + 1];
      if (kind == '7') {
        saved_row = row, saved_col = col;
        i += 2;
      } else if (kind == '8') {
        row = saved_row, col = saved_col;
        i += 2;
      } else if (kind == '_' || kind == 'P') {
        // Both kinds of string run to ESC \, and the search can stop at the first one because
        // neither base64 nor sixel data contains an ESC.
        const std::size_t end = t.find("\x1b\\", i + 2);
        if (end == std::string::npos) {
          error = "a string never ended";
          return;
        }
        const std::string body = t.substr(i + 2, end - i - 2);
        if (kind == '_') graphics_command(body);
        else sixel(body);
        i = end + 2;
      } else if (kind == '[') {
        std::size_t j = i + 2;
        // Starts with one zero so that p[0] exists even for "\x1b[J". A number left out reads as
        // 0: ";5" gives 0 and 5.
        std::vector<int> p(1, 0);
        while (j < t.size() && ((t[j] >= '0' && t[j] <= '9') || t[j] == ';')) {
          if (t[j] == ';') p.push_back(0);
          else p.back() = p.back() * 10 + (t[j] - '0');
          ++j;
        }
        if (j >= t.size()) {
          error = "a sequence cut short";
          return;
        }
        const char final_byte = t[j];
        if (final_byte == 'H') {
          // Positions on the wire count from 1, and 0 or a missing number means 1: "\x1b[3;1H" is
          // row 2, column 0 here.
          row = (p[0] ? p[0] : 1) - 1;
          col = (p.size() > 1 && p[1] ? p[1] : 1) - 1;
          if (row >= rows || col >= cols) error = "the cursor moved off the screen";
        } else if (final_byte == 'm') {
          // Only the first number counts: 40 makes the background black and anything else, such as
          // the reset 0, takes it back.
          black = p[0] == 40;
        } else if (final_byte == 'J' && p[0] == 0) {
          // Erases whole rows from the cursor's row down, whatever its column. Erasing without the
          // black background set leaves untouched pixels, which shows() does not accept as black.
          for (int y = row * cell_h; y < rows * cell_h; ++y)
            for (int x = 0; x < width(); ++x) set(x, y, black ? 0 : untouched);
        } else {
          error = std::string("unexpected sequence ending in ") + final_byte;
        }
        i = j + 1;
      } else {
        error = std::string("unexpected escape ") + kind;
      }
    }
  }
};

// A frame of palette indices and the DAC it is seen through, three 6-bit values an entry; colour()
// gives what a pixel should look like in 8 bits a channel.
struct Picture {
  int w = 320, h = 200;
  std::vector<std::uint8_t> frame;
  std::uint8_t dac[256][3] = {};
  std::int64_t colour(int x, int y) const {
    const std::uint8_t* c = dac[frame[static_cast<std::size_t>(y) * w + x]];
    return (dac_to_8bit(c[0]) << 16) | (dac_to_8bit(c[1]) << 8) | dac_to_8bit(c[2]);
  }
};

// Every index used, every index a colour of its own, runs and lone pixels alike.
Picture numbered(std::uint32_t seed, int w = 320, int h = 200) {
  Picture p;
  p.w = w;
  p.h = h;
  p.frame.resize(static_cast<std::size_t>(w) * h);
  // The same seed gives the same picture. The test of later frames makes one twice and relies on
  // it.
  std::mt19937 rng(seed);
  // Of every seven pixels three are a run of one index, which steps up by one from group to group
  // and so goes through all 256, and four are random.
  for (std::size_t i = 0; i < p.frame.size(); ++i)
    p.frame[i] = i % 7 < 3 ? static_cast<std::uint8_t>(i / 7) : static_cast<std::uint8_t>(rng());
  // Green holds the high six bits of n and blue the low six, turned round, so no two entries are
  // alike: 0 and 64 share blue 63 but have green 0 and 16.
  for (int n = 0; n < 256; ++n) {
    p.dac[n][0] = static_cast<std::uint8_t>((n * 5 + seed) & 63);
    p.dac[n][1] = static_cast<std::uint8_t>(n >> 2);
    p.dac[n][2] = static_cast<std::uint8_t>(63 - (n & 63));
  }
  return p;
}

// The largest difference in any one channel, so that an error cannot hide in a sum. Both must be
// real colours: shows() rules out untouched before it calls this.
int channel_gap(std::int64_t a, std::int64_t b) {
  int gap = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    gap = std::max(gap, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
  return gap;
}

// The screen shows the picture where the layout puts it, each frame pixel within
// tolerance of its DAC colour; below the text rows and around it, black.
testing::AssertionResult shows(const PixelScreen& s, const Picture& p, const PixelLayout& l, int tolerance) {
  if (!s.error.empty()) return testing::AssertionFailure() << s.error;
  // With a scale of 0 no pixel counts as inside, and a screen that is merely black could pass.
  if (l.scale <= 0) return testing::AssertionFailure() << "no room for the picture";
  int wrong = 0;
  std::string first;
  for (int y = 0; y < s.rows * s.cell_h; ++y)
    for (int x = 0; x < s.width(); ++x) {
      const bool inside = x >= l.left && x < l.left + p.w * l.scale && y >= l.top && y < l.top + p.h * l.scale;
      // The text rows must not have been touched at all, not even painted black; below them
      // whatever is not picture must be 0.
      std::int64_t want = y < l.text_rows * s.cell_h ? untouched : 0;
      // The division sends each square of the screen to one frame pixel: with left 20 and scale 3,
      // columns 20 to 22 are all frame column 0.
      if (inside) want = p.colour((x - l.left) / l.scale, (y - l.top) / l.scale);
      const std::int64_t got = s.at(x, y);
      const bool right = inside ? got != untouched && channel_gap(got, want) <= tolerance : got == want;
      if (!right && wrong++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(got) + " not " +
                std::to_string(want);
    }
  if (wrong) return testing::AssertionFailure() << wrong << " pixels wrong, first " << first;
  return testing::AssertionSuccess();
}

// The display's start (black below the text rows) and one frame, as the display sends them.
std::string frame_bytes(TermWay way, const Picture& p, const PixelLayout& l, bool palette, bool clear = true) {
  std::string out;
  // Saves the cursor, goes to the first row below the text, erases from there in black, resets the
  // colours and puts the cursor back. The literal is split after \x1b because the digit 7 would
  // otherwise be read as part of the hex escape.
  if (clear)
    out +=
        "\x1b"
        "7\x1b[" +
        std::to_string(l.text_rows + 1) +
        ";1H\x1b[40m\x1b[J\x1b[0m\x1b"
        "8";
  if (way == TermWay::kitty) host::kitty_frame(p.frame.data(), p.dac, p.w, p.h, l, out);
  else host::sixel_frame(p.frame.data(), p.dac, p.w, p.h, l, palette, out);
  return out;
}

struct Size {
  int cols, rows, cell_w, cell_h;
};

// Terminals where the picture is 1, 2 and 3 times its size, with the picture's
// corner inside a cell and on its edge, one much taller than wide, and the lab's
// larger screen.
TEST(TermGraphics, BothWaysShowEveryFramePixelAsASquareOfItsDacColour) {
  const struct {
    Size size;
    int frame_w, frame_h, scale;
  } cases[] = {
      {{80, 24, 8, 16}, 320, 200, 1},  {{100, 40, 10, 20}, 320, 200, 3}, {{150, 55, 7, 15}, 320, 200, 3},
      {{137, 61, 9, 17}, 320, 200, 3}, {{40, 120, 17, 9}, 320, 200, 2},  {{160, 50, 9, 18}, 640, 480, 1},
  };
  for (const auto& c : cases) {
    const Picture p = numbered(static_cast<std::uint32_t>(c.size.cols), c.frame_w, c.frame_h);
    const PixelLayout l = host::pixel_layout(c.size.cols, c.size.rows, c.size.cols * c.size.cell_w,
                                             c.size.rows * c.size.cell_h, p.w, p.h);
    // The scale is written out for each case because shows() follows whatever layout it is given,
    // and would accept a picture drawn smaller than it could be.
    ASSERT_EQ(l.scale, c.scale) << c.size.cols << "x" << c.size.rows;
    for (const TermWay way : {TermWay::kitty, TermWay::sixel}) {
      SCOPED_TRACE(std::string(host::term_way_name(way)) + " " + std::to_string(c.size.cols) + "x" +
                   std::to_string(c.size.rows) + " cells of " + std::to_string(c.size.cell_w) + "x" +
                   std::to_string(c.size.cell_h));
      // A new screen for each way, so pixels left by one cannot stand in for those the other
      // failed to draw.
      PixelScreen s(c.size.cols, c.size.rows, c.size.cell_w, c.size.cell_h);
      s.feed(frame_bytes(way, p, l, true));
      // The graphics protocol's colours are exact; sixel's per cent within 3 levels.
      EXPECT_TRUE(shows(s, p, l, way == TermWay::kitty ? 0 : 3));
      EXPECT_EQ(s.row, 0) << "the cursor is put back";
      EXPECT_EQ(s.col, 0);
    }
  }
}

TEST(TermGraphics, TheLayoutKeepsTheWindowsFourByThreeFrameCentredBelowTheTextRows) {
  // 1000x800 pixels in 100x40 cells of 10x20: below two text rows and above the
  // last, 37 rows are 740 pixels, room for 320x240 three times (960x720).
  const PixelLayout l = host::pixel_layout(100, 40, 1000, 800, 320, 200);
  EXPECT_EQ(l.scale, 3);
  // One row fewer and the 4:3 frame fits only twice, though the picture alone would not.
  EXPECT_EQ(host::pixel_layout(100, 38, 1000, 760, 320, 200).scale, 2);
  EXPECT_EQ(l.text_rows, 2);
  // With a scale of 3 this is (1000 - 960) / 2 = 20, and the top below is 40 + (740 - 600) / 2 =
  // 110.
  EXPECT_EQ(l.left, (1000 - 320 * l.scale) / 2);
  EXPECT_EQ(l.top, 40 + (740 - 200 * l.scale) / 2);
  // The picture stands where the 4:3 frame's middle is: 20 frame lines of band on
  // each side at least.
  EXPECT_GE(l.top - 40, 20 * l.scale);
  // Too small a terminal for one pixel a pixel: nothing drawn, and nothing sent.
  const PixelLayout tiny = host::pixel_layout(30, 10, 240, 160, 320, 200);
  EXPECT_EQ(tiny.scale, 0);
  std::string out;
  const Picture p = numbered(1);
  host::kitty_frame(p.frame.data(), p.dac, 320, 200, tiny, out);
  host::sixel_frame(p.frame.data(), p.dac, 320, 200, tiny, true, out);
  EXPECT_EQ(out, "");
}

// Frame after frame: the graphics protocol replaces its one image, sixel defines
// its registers only when the DAC changed, and a resize draws the picture anew
// where it now belongs.
TEST(TermGraphics, LaterFramesReplaceTheImageDefineColoursOnceAndFollowAResize) {
  const Size first{100, 40, 10, 20}, second{130, 50, 10, 20};
  for (const TermWay way : {TermWay::kitty, TermWay::sixel}) {
    SCOPED_TRACE(host::term_way_name(way));
    const int tolerance = way == TermWay::kitty ? 0 : 3;
    PixelScreen s(first.cols, first.rows, first.cell_w, first.cell_h);
    Picture p = numbered(3);
    const PixelLayout l = host::pixel_layout(100, 40, 1000, 800, 320, 200);
    s.feed(frame_bytes(way, p, l, true));
    ASSERT_TRUE(shows(s, p, l, tolerance));
    const int defined = s.palette_definitions;

    // New pixels, the same DAC.
    Picture moved = numbered(3);
    // The same indices in other places, so a frame that was not redrawn would show.
    std::rotate(moved.frame.begin(), moved.frame.begin() + 1234, moved.frame.end());
    // Without the palette and without the erase: sixel has to draw with the registers the first
    // frame defined, and the new pixels have to cover the old ones.
    s.feed(frame_bytes(way, moved, l, false, false));
    EXPECT_TRUE(shows(s, moved, l, tolerance));
    EXPECT_EQ(s.palette_definitions, defined) << "the registers were defined again for the same DAC";

    // A new DAC.
    Picture faded = moved;
    // Halving the values changes the colours but not one index, so only a DAC sent again can make
    // this frame come out right.
    for (auto& entry : faded.dac)
      for (auto& v : entry) v = static_cast<std::uint8_t>(v / 2);
    s.feed(frame_bytes(way, faded, l, true, false));
    EXPECT_TRUE(shows(s, faded, l, tolerance));
    if (way == TermWay::kitty) { EXPECT_EQ(s.images, (std::set<std::string>{"i=1,p=1"})); }

    // The terminal grows: what was there is gone, and the picture is drawn anew.
    PixelScreen grown(second.cols, second.rows, second.cell_w, second.cell_h);
    // By the same sums the scale stays 3, as 4 would need 960 lines of 940, but the corner moves
    // from (20, 110) to (170, 210).
    const PixelLayout l2 = host::pixel_layout(130, 50, 1300, 1000, 320, 200);
    ASSERT_FALSE(l2 == l);
    grown.feed(frame_bytes(way, faded, l2, true));
    EXPECT_TRUE(shows(grown, faded, l2, tolerance));
  }
  PixelScreen s(100, 40, 10, 20);
  s.feed(frame_bytes(TermWay::kitty, numbered(1), host::pixel_layout(100, 40, 1000, 800, 320, 200), false));
  s.feed(host::kitty_delete);
  EXPECT_EQ(s.error, "");
  EXPECT_TRUE(s.images.empty()) << "the image outlives the display";
}

// Sixel's per cent, read back as a terminal reads it, within 3 levels of the DAC's
// 8 bits for every 6-bit value.
TEST(TermGraphics, SixelPerCentIsWithinThreeLevelsOfEveryDacValue) {
  // One per cent is 2.55 of the 255 levels, so whole per cents cannot hit every value exactly.
  for (int v = 0; v < 64; ++v) {
    const int p = host::sixel_percent(static_cast<std::uint8_t>(v));
    EXPECT_LE(std::abs(PixelScreen::percent_to_8bit(p) - dac_to_8bit(static_cast<std::uint8_t>(v))), 3) << v;
  }
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// What terminals answer the start-up's query, and what is chosen from it.
TEST(TermGraphics, TheAnswersChooseTheWayAndKeysTypedMeanwhileAreKept) {
  // The two differ in the attribute 4, by which a terminal says that it can draw sixel.
  const std::string da_sixel = "\x1b[?63;1;2;4;6;9;15;22c", da_plain = "\x1b[?62;22c";
  const struct {
    const char* name;
    std::string answer;
    TermWay way;
    bool finished;
  } cases[] = {
      {"the graphics protocol", "\x1b_Gi=31;OK\x1b\\\x1b[4;800;1100t\x1b[?62;c", TermWay::kitty, true},
      {"the protocol and sixel", "\x1b_Gi=31;OK\x1b\\" + da_sixel, TermWay::kitty, true},
      {"sixel only", "\x1b[?80;2$y\x1b[?1070;1$y" + da_sixel, TermWay::sixel, true},
      {"sixel with 256 registers", "\x1b[?1;0;256S" + da_sixel, TermWay::sixel, true},
      {"sixel with 16 registers", "\x1b[?1;0;16S" + da_sixel, TermWay::blocks, true},
      {"the protocol refused", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\" + da_plain, TermWay::blocks, true},
      {"neither", da_plain, TermWay::blocks, true},
      {"a multiplexer's own answer", "\x1b[?1;2c", TermWay::blocks, true},
      {"no answer", "", TermWay::blocks, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Keys before, between and after the answers, the answers cut at every byte.
    const std::string typed_text = "a\x1b[A";
    const std::string all = "x" + c.answer + typed_text;
    // The first read gets the bytes before the cut and the second the rest, so an answer cut in
    // the middle has to wait in pending until its end arrives. At 0 and at the full length one of
    // the reads brings nothing new.
    for (std::size_t cut = 0; cut <= all.size(); ++cut) {
      TermAnswers answers;
      std::vector<std::uint8_t> pending = bytes_of(all.substr(0, cut)), typed;
      host::read_term_answers(pending, answers, typed);
      const std::string rest = all.substr(cut);
      pending.insert(pending.end(), rest.begin(), rest.end());
      host::read_term_answers(pending, answers, typed);
      EXPECT_EQ(host::term_way_for(answers), c.way) << "cut at " << cut;
      EXPECT_EQ(answers.finished, c.finished);
      // Typed bytes may be handed over or still be waiting in pending. What counts is that
      // together they are the keys, in order, with nothing lost and no answer among them.
      EXPECT_EQ(std::string(typed.begin(), typed.end()) + std::string(pending.begin(), pending.end()), "x" + typed_text)
          << "cut at " << cut;
    }
  }
  TermAnswers sizes;
  // The size answers give the height before the width: 4;800;1100 is a window 1100 wide, and
  // 6;20;10 a cell 10 wide. The other two report the state of a mode after its number.
  std::vector<std::uint8_t> pending = bytes_of("\x1b[4;800;1100t\x1b[6;20;10t\x1b[?80;1$y\x1b[?1070;2$y"), typed;
  host::read_term_answers(pending, sizes, typed);
  EXPECT_EQ(sizes.px_w, 1100);
  EXPECT_EQ(sizes.px_h, 800);
  EXPECT_EQ(sizes.cell_w, 10);
  EXPECT_EQ(sizes.cell_h, 20);
  EXPECT_EQ(sizes.sixel_scrolling_mode, 1);
  EXPECT_EQ(sizes.private_registers_mode, 2);
  EXPECT_TRUE(typed.empty());
}

}  // namespace
