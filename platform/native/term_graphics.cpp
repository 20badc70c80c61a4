/*
 * Turns an indexed frame and its DAC palette into the escape sequences that show it as real pixels
 * in a terminal, either as a PNG in the kitty graphics protocol or as sixels. The replies to
 * term_query go through read_term_answers, which sorts them from typed keys; term_way_for then
 * picks the way from what was learnt. pixel_layout works out scale and position, and kitty_frame
 * and sixel_frame both draw from that layout. The code works on buffers the caller passes and
 * neither reads nor writes the terminal itself.
 */
#include "platform/native/term_graphics.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/pc_types.h"

namespace host {
namespace {

constexpr std::uint8_t esc = 0x1b;

// to_chars writes no closing zero, so the digits are appended by range. A 64-bit long needs at
// most 20 characters with its sign, which fits the buffer.
void append_number(std::string& out, long n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// The cursor to a cell, counted from 0.
void move_to(std::string& out, int row, int col) {
  out += "\x1b[";
  // The terminal counts rows and columns from 1, so cell 0,0 is sent as 1;1.
  append_number(out, row + 1);
  out += ';';
  append_number(out, col + 1);
  out += 'H';
}

// -- the answers --------------------------------------------------------------

// Numbers separated by ';' from bytes[from], up to the first byte that is neither;
// returns where that byte is.
std::size_t read_numbers(const std::vector<std::uint8_t>& b, std::size_t from, std::vector<int>& numbers) {
  // One zero is there from the start, so numbers.back() is valid at the first digit and a left-out
  // number reads as 0: "4;;800" gives 4, 0, 800.
  numbers.assign(1, 0);
  std::size_t i = from;
  for (; i < b.size(); ++i) {
    if (b[i] >= '0' && b[i] <= '9') {
      int& n = numbers.back();
      // Digits past the limit are dropped, so the value stays at or below 999999 and a long run of
      // digits cannot overflow the int.
      if (n < 100000) n = n * 10 + (b[i] - '0');
    } else if (b[i] == ';') {
      numbers.push_back(0);
    } else {
      break;
    }
  }
  // A result equal to b.size() means the closing byte has not arrived yet; the caller relies on
  // this to wait for more.
  return i;
}

// -- PNG ----------------------------------------------------------------------

std::uint32_t crc_table[256];
// The initializer fills the table once, and chunk only reads it. Each entry is the CRC of one byte
// taken lowest bit first, which is why the polynomial is in its reflected form and the shifts go
// right.
const bool crc_table_made = [] {
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
  return true;
}();

// Highest byte first, the order PNG uses for lengths, sizes and CRCs and zlib for its checksum.
void put32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

void chunk(std::string& out, const char* type, const std::string& data) {
  (void)crc_table_made;
  put32(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so its start is noted after the
  // length is out.
  const std::size_t typed_at = out.size();
  out.append(type, 4);
  out += data;
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = typed_at; i < out.size(); ++i)
    c = crc_table[(c ^ static_cast<std::uint8_t>(out[i])) & 0xFF] ^ (c >> 8);
  put32(out, c ^ 0xFFFFFFFFu);
}

// Deflate with the fixed codes, and copies of two kinds only: of the row above
// (a scaled frame's rows come scale times over) and of the byte before (a run).
// A frame of the graphics protocol costs far fewer bytes than stored blocks would
// give, in a time of one pass over it.
class FixedDeflate {
 public:
  // Keeps a reference to out, which must outlive the object. One object makes one stream: compress
  // does not clear acc_ and count_ after writing the last partial byte.
  explicit FixedDeflate(std::string& out) : out_(out) {}

  void compress(const std::string& data, std::size_t row_bytes) {
    bits(1, 1);  // the last block
    bits(1, 2);  // of the fixed codes
    const std::size_t n = data.size();
    const auto* d = reinterpret_cast<const std::uint8_t*>(data.data());
    // Greedy: each position tries the row above, then a run of the previous byte, and takes the
    // longer; on a tie the row above stays.
    for (std::size_t i = 0; i < n;) {
      std::size_t best = 0, distance = 0;
      // 258 is the longest copy deflate can code; n - i keeps both comparisons inside the data.
      const std::size_t most = std::min<std::size_t>(258, n - i);
      // Deflate reaches back at most 32768 bytes, so with longer rows only runs are used.
      if (i >= row_bytes && row_bytes <= 32768) {
        std::size_t k = 0;
        while (k < most && d[i + k] == d[i + k - row_bytes]) ++k;
        best = k;
        distance = row_bytes;
      }
      // A copy at distance 1 may be longer than 1, since the decoder reads bytes it has just
      // written: six equal bytes become one literal and a copy of 5.
      if (i >= 1 && best < most) {
        std::size_t k = 0;
        while (k < most && d[i + k] == d[i - 1]) ++k;
        if (k > best) {
          best = k;
          distance = 1;
        }
      }
      // Deflate has no code for a copy shorter than 3, so such a match goes out as literals.
      if (best >= 3) {
        copy(best, distance);
        i += best;
      } else {
        symbol(d[i]);
        ++i;
      }
    }
    // Symbol 256 ends the block. Bits still waiting then go out in a last byte, its unused high
    // bits zero.
    symbol(256);
    if (count_) out_ += static_cast<char>(acc_);
  }

 private:
  // value's low n bits, the first bit first.
  void bits(std::uint32_t value, int n) {
    for (int k = 0; k < n; ++k) put((value >> k) & 1);
  }
  // A Huffman code, its first bit its highest.
  void code(std::uint32_t value, int n) {
    for (int k = n - 1; k >= 0; --k) put((value >> k) & 1);
  }
  // Fills each byte from its lowest bit and appends it once eight bits are in.
  void put(std::uint32_t bit) {
    acc_ |= bit << count_;
    if (++count_ == 8) {
      out_ += static_cast<char>(acc_);
      acc_ = 0;
      count_ = 0;
    }
  }
  // The fixed code has four ranges of its own length and start: 65 becomes 0x71 in 8 bits, 200
  // becomes 0x1C8 in 9, and 256 becomes seven zero bits.
  void symbol(int v) {
    if (v < 144) code(0x30 + v, 8);
    else if (v < 256) code(0x190 + (v - 144), 9);
    else if (v < 280) code(v - 256, 7);
    else code(0xC0 + (v - 280), 8);
  }
  void copy(std::size_t length, std::size_t distance) {
    static const int length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int distance_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                          33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const int distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // Takes the last base not above the length; length must be at least 3 for the search to stop.
    // A length of 20 finds base 19 at index 12, so symbol 269 goes out, then 1 in two extra bits.
    // Searching from the top gives 258 its own code without extra bits.
    int l = 28;
    while (length_base[l] > static_cast<int>(length)) --l;
    symbol(257 + l);
    bits(static_cast<std::uint32_t>(static_cast<int>(length) - length_base[l]), length_extra[l]);
    int c = 29;
    while (distance_base[c] > static_cast<int>(distance)) --c;
    // The distance code is a Huffman code and goes highest bit first, its extra bits lowest first.
    // Distance 641, a 320-pixel row at scale 2 with its filter byte, is code 18 and then 128 in 8
    // bits.
    code(static_cast<std::uint32_t>(c), 5);
    bits(static_cast<std::uint32_t>(static_cast<int>(distance) - distance_base[c]), distance_extra[c]);
  }

  std::string& out_;
  std::uint32_t acc_ = 0;
  int count_ = 0;
};

// An 8-bit indexed PNG of the frame with every pixel scale x scale, the DAC as
// its palette.
void indexed_png(const std::uint8_t* frame, const std::uint8_t (*dac)[3], int frame_w, int frame_h, int scale,
                 std::string& out) {
  const int w = frame_w * scale, h = frame_h * scale;
  out.append("\x89PNG\r\n\x1a\n", 8);
  std::string data;
  put32(data, static_cast<std::uint32_t>(w));
  put32(data, static_cast<std::uint32_t>(h));
  data.append("\x08\x03\x00\x00\x00", 5);  // 8 bits, indexed, no interlace
  chunk(out, "IHDR", data);
  data.clear();
  for (int n = 0; n < 256; ++n)
    for (int c = 0; c < 3; ++c) data += static_cast<char>(dac_to_8bit(dac[n][c]));
  chunk(out, "PLTE", data);

  // The rows: a 0 (no filter), then the row's indices.
  std::string rows;
  rows.reserve(static_cast<std::size_t>(w + 1) * h);
  // Byte 0 stays zero for every row as the filter byte; the pixels start at index 1.
  std::string row(static_cast<std::size_t>(w) + 1, '\0');
  for (int y = 0; y < frame_h; ++y) {
    const std::uint8_t* src = frame + static_cast<std::size_t>(y) * frame_w;
    for (int x = 0; x < frame_w; ++x) std::memset(&row[1 + static_cast<std::size_t>(x) * scale], src[x], scale);
    for (int k = 0; k < scale; ++k) rows += row;
  }
  data.clear();
  data += '\x78';
  data += '\x01';
  // The row length passed includes the filter byte, so that the copy distance lands on the same
  // column one row up.
  FixedDeflate(data).compress(rows, row.size());
  // The Adler-32 checksum zlib wants at the end is taken over the rows before compression, not
  // over the deflated bytes.
  std::uint32_t a = 1, b = 0;
  for (const char ch : rows) {
    a = (a + static_cast<std::uint8_t>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  put32(data, (b << 16) | a);
  chunk(out, "IDAT", data);
  chunk(out, "IEND", std::string());
}

void base64(const std::string& in, std::size_t from, std::size_t size, std::string& out) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = from;
  const std::size_t end = from + size;
  for (; i + 3 <= end; i += 3) {
    const std::uint32_t v = (std::uint32_t{static_cast<std::uint8_t>(in[i])} << 16) |
                            (std::uint32_t{static_cast<std::uint8_t>(in[i + 1])} << 8) |
                            static_cast<std::uint8_t>(in[i + 2]);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  // One or two bytes left over are padded to four characters: "M" gives "TQ==" and "Ma" gives
  // "TWE=".
  if (i < end) {
    std::uint32_t v = std::uint32_t{static_cast<std::uint8_t>(in[i])} << 16;
    if (i + 1 < end) v |= std::uint32_t{static_cast<std::uint8_t>(in[i + 1])} << 8;
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += i + 1 < end ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

// -- sixel --------------------------------------------------------------------

// n sixels of one kind, with the repeat introducer where it is shorter.
void sixel_run(std::string& out, char sixel, long n) {
  // "!4?" is three characters against four, while at 3 the two forms are equally long. A count of
  // 0 adds nothing, which the left padding relies on.
  if (n >= 4) {
    out += '!';
    append_number(out, n);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(n), sixel);
  }
}

}  // namespace

const char* term_way_name(TermWay way) {
  switch (way) {
    case TermWay::kitty: return "kitty";
    case TermWay::sixel: return "sixel";
    default: return "blocks";
  }
}

// The id 31 is the one read_term_answers looks for. The device attributes request must stay last:
// its answer sets finished, and terminals answer in order, so the other answers have come by then.
const char term_query[] =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[14t\x1b[16t"
    "\x1b[?80$p\x1b[?1070$p\x1b[?1;1S"
    "\x1b[c";

// Can be called again as bytes arrive: whole answers are taken into answers, other bytes go to
// typed in their order, and an unfinished sequence stays at the front of b for the next call.
void read_term_answers(std::vector<std::uint8_t>& b, TermAnswers& answers, std::vector<std::uint8_t>& typed) {
  std::vector<int> numbers;
  std::size_t i = 0;
  while (i < b.size()) {
    if (b[i] != esc) {
      typed.push_back(b[i++]);
      continue;
    }
    if (i + 1 >= b.size()) break;  // more may come
    if (b[i + 1] == '_') {
      // An application program command: the graphics protocol's answer, up to ESC \.
      std::size_t end = i + 2;
      while (end + 1 < b.size() && !(b[end] == esc && b[end + 1] == '\\')) ++end;
      if (end + 1 >= b.size()) break;
      const std::string text(b.begin() + static_cast<long>(i) + 2, b.begin() + static_cast<long>(end));
      if (text.rfind("Gi=31;", 0) == 0 && text.substr(6) == "OK") answers.kitty = true;
      i = end + 2;
      continue;
    }
    // Only the ESC is passed on here; the byte after it is looked at afresh in the next turn.
    if (b[i + 1] != '[') {
      typed.push_back(b[i++]);
      continue;
    }
    const bool private_mark = i + 2 < b.size() && b[i + 2] == '?';
    const std::size_t after = read_numbers(b, i + 2 + (private_mark ? 1 : 0), numbers);
    if (after >= b.size()) break;
    std::size_t next = after + 1;
    // Stays true for the replies known here. Size reports carry height before width: "4;600;1000t"
    // is a text area 1000 wide and 600 high.
    bool answer = true;
    if (private_mark && b[after] == 'c') {
      answers.finished = true;
      // The first number is the terminal's class, not a feature, so the search for 4 (sixel)
      // starts at the second.
      for (std::size_t k = 1; k < numbers.size(); ++k)
        if (numbers[k] == 4) answers.sixel = true;
    } else if (!private_mark && b[after] == 't' && numbers.size() == 3 && (numbers[0] == 4 || numbers[0] == 6)) {
      (numbers[0] == 4 ? answers.px_h : answers.cell_h) = numbers[1];
      (numbers[0] == 4 ? answers.px_w : answers.cell_w) = numbers[2];
    } else if (private_mark && b[after] == 'S' && numbers.size() == 3 && numbers[0] == 1) {
      // The second number is the reply's status; the count is taken only when it is 0, for
      // success.
      if (numbers[1] == 0) answers.colour_registers = numbers[2];
    } else if (private_mark && b[after] == '$' && numbers.size() == 2) {
      if (next >= b.size()) break;
      if (b[next] != 'y') {
        answer = false;
      } else {
        ++next;
        // 1 is set and 2 is reset; other states, such as a mode the terminal does not know, are
        // stored as 0.
        const int state = numbers[1] == 1 || numbers[1] == 2 ? numbers[1] : 0;
        if (numbers[0] == 80) answers.sixel_scrolling_mode = state;
        if (numbers[0] == 1070) answers.private_registers_mode = state;
      }
    } else {
      answer = false;
    }
    if (!answer) {
      // A key's sequence, typed while the answers came.
      typed.insert(typed.end(), b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(next));
    }
    i = next;
  }
  b.erase(b.begin(), b.begin() + static_cast<long>(i));
}

// Kitty graphics win over sixels when both are there. A register count of 0 does not rule sixels
// out, but a count of 16 leads to blocks.
TermWay term_way_for(const TermAnswers& answers) {
  if (answers.kitty) return TermWay::kitty;
  // Fewer registers than the DAC has colours would show another picture.
  if (answers.sixel && (answers.colour_registers == 0 || answers.colour_registers >= 256)) return TermWay::sixel;
  return TermWay::blocks;
}

// For 100 by 30 cells on 1000 by 600 pixels and a 320x200 frame: cells are 10 by 20, the area is
// 1000 by 540, scale is min(3, 2) = 2, left is 180 and top is 40 + 70 = 110.
PixelLayout pixel_layout(int cols, int rows, int px_w, int px_h, int frame_w, int frame_h) {
  PixelLayout l;
  l.cols = cols;
  l.rows = rows;
  l.px_w = px_w;
  l.px_h = px_h;
  if (cols <= 0 || rows <= 0 || px_w <= 0 || px_h <= 0 || frame_w <= 0 || frame_h <= 0) return l;
  l.cell_w = px_w / cols;
  l.cell_h = px_h / rows;
  l.text_rows = rows > 3 ? 2 : 0;
  const int area_rows = rows - l.text_rows - (rows > 1 ? 1 : 0);
  const int area_w = cols * l.cell_w, area_h = area_rows * l.cell_h;
  // A 320x200 frame claims 240 lines when the scale is chosen but is still drawn 200 high, and the
  // spare height is split above and below. An area 1000 by 640 so gives scale 2, not 3.
  const int frame_box_h = frame_w == 320 && frame_h == 200 ? 240 : frame_h;
  l.scale = std::min(area_w / frame_w, area_h / frame_box_h);
  // Scale 0 makes both frame functions return before they divide by the cell size, which can
  // itself be 0 here.
  if (l.scale <= 0) {
    l.scale = 0;
    return l;
  }
  l.left = (area_w - frame_w * l.scale) / 2;
  l.top = l.text_rows * l.cell_h + (area_h - frame_h * l.scale) / 2;
  return l;
}

// Deletes image 1, the id kitty_frame gives its picture, and frees its data; q=2 keeps the
// terminal from replying.
const char kitty_delete[] = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

void kitty_frame(const std::uint8_t* frame, const std::uint8_t (*dac)[3], int frame_w, int frame_h,
                 const PixelLayout& layout, std::string& out) {
  if (layout.scale <= 0) return;
  std::string png;
  indexed_png(frame, dac, frame_w, frame_h, layout.scale, png);
  // Saves the cursor, restored at the end. The literal is split because "\x1b7" would be read as
  // one hex escape.
  out +=
      "\x1b"
      "7";
  move_to(out, layout.top / layout.cell_h, layout.left / layout.cell_w);
  // Chunks of 4096 characters of base64 (3072 bytes); the first names the image,
  // its one placement, where in the cell it starts, and that the terminal answers
  // nothing and leaves the cursor where it is.
  constexpr std::size_t piece = 3072;
  // 3072 divides by 3, so base64 padding can only appear in the last piece. A PNG of 7000 bytes
  // goes as 3072, 3072 and 856, marked m=1, m=1 and m=0.
  for (std::size_t at = 0; at < png.size(); at += piece) {
    const std::size_t n = std::min(piece, png.size() - at);
    const bool more = at + n < png.size();
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=100,i=1,p=1,q=2,C=1,X=";
      append_number(out, layout.left % layout.cell_w);
      out += ",Y=";
      append_number(out, layout.top % layout.cell_h);
      out += ',';
    }
    out += more ? "m=1;" : "m=0;";
    base64(png, at, n, out);
    out += "\x1b\\";
  }
  out +=
      "\x1b"
      "8";
}

// Adding 127 before the division rounds to the nearest percent: an 8-bit value of 2 gives 327 /
// 255 = 1, not 0.
int sixel_percent(std::uint8_t dac_value) { return (dac_to_8bit(dac_value) * 100 + 127) / 255; }

void sixel_frame(const std::uint8_t* frame, const std::uint8_t (*dac)[3], int frame_w, int frame_h,
                 const PixelLayout& layout, bool palette, std::string& out) {
  const int s = layout.scale;
  if (s <= 0) return;
  // Sixels start at a cell's corner, so the rest of the offset is drawn as empty columns and rows
  // inside the picture.
  const int pad_x = layout.left % layout.cell_w, pad_y = layout.top % layout.cell_h;
  const int w = frame_w * s, h = frame_h * s;
  out +=
      "\x1b"
      "7";
  move_to(out, layout.top / layout.cell_h, layout.left / layout.cell_w);
  // Aspect 1:1, and pixels no sixel sets are left as they are.
  out += "\x1bP0;1;0q\"1;1;";
  append_number(out, pad_x + w);
  out += ';';
  append_number(out, pad_y + h);
  // Without the palette the pixels use the colours the terminal's registers already hold.
  if (palette) {
    for (int n = 0; n < 256; ++n) {
      out += '#';
      append_number(out, n);
      out += ";2";
      for (int c = 0; c < 3; ++c) {
        out += ';';
        append_number(out, sixel_percent(dac[n][c]));
      }
    }
  }
  const int bands = (pad_y + h + 5) / 6;
  std::uint8_t mask[2048];
  // mask has one entry per frame column, not per screen pixel; columns past 2048 are not drawn.
  const int width = std::min(frame_w, static_cast<int>(sizeof mask));
  for (int band = 0; band < bands; ++band) {
    // The band's six rows as the frame rows they show, same rows merged: bits[k]
    // is which of the six show frame row rows[k].
    int rows[6], bits[6], kinds = 0;
    // With scale 2 and pad_y 10, band 1 has y from -4 to 1: only its last two rows show the frame,
    // both row 0, so bits is 48. A band wholly in the padding has no kinds and draws no colour.
    for (int r = 0; r < 6; ++r) {
      const int y = band * 6 + r - pad_y;
      if (y < 0 || y >= h) continue;
      const int fy = y / s;
      if (kinds > 0 && rows[kinds - 1] == fy) {
        bits[kinds - 1] |= 1 << r;
      } else {
        rows[kinds] = fy;
        bits[kinds++] = 1 << r;
      }
    }
    bool used[256] = {};
    for (int k = 0; k < kinds; ++k) {
      const std::uint8_t* src = frame + static_cast<std::size_t>(rows[k]) * frame_w;
      for (int x = 0; x < width; ++x) used[src[x]] = true;
    }
    bool first = true;
    for (int c = 0; c < 256; ++c) {
      if (!used[c]) continue;
      std::memset(mask, 0, static_cast<std::size_t>(width));
      for (int k = 0; k < kinds; ++k) {
        const std::uint8_t* src = frame + static_cast<std::size_t>(rows[k]) * frame_w;
        for (int x = 0; x < width; ++x)
          if (src[x] == c) mask[x] |= static_cast<std::uint8_t>(bits[k]);
      }
      // '$' goes back to the left edge of the same band, so each colour is laid over the ones
      // before it.
      if (!first) out += '$';
      first = false;
      out += '#';
      append_number(out, c);
      sixel_run(out, '?', pad_x);
      int last = width;
      while (last > 0 && mask[last - 1] == 0) --last;
      for (int x = 0; x < last;) {
        int run = 1;
        while (x + run < last && mask[x + run] == mask[x]) ++run;
        // A sixel character is 63 plus its six-bit mask, from '?' for none to '~' for all six. The
        // run counts frame columns, so it is multiplied by the scale.
        sixel_run(out, static_cast<char>(63 + mask[x]), static_cast<long>(run) * s);
        x += run;
      }
    }
    // '-' moves down to the next band; after the last one it would move the position below the
    // picture.
    if (band + 1 < bands) out += '-';
  }
  out += "\x1b\\";
  out +=
      "\x1b"
      "8";
}

}  // namespace host
