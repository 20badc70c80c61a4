// Writes the seed corpus of the fuzz targets into a folder:
//   pictures/     for both loaders: a conforming 65,078-byte picture, the same
//                 cut short at every boundary the loaders care about, one with
//                 bytes after its end, and header fields the loaders must ignore;
//   key_scripts/  every token TWIRL_KEYS knows, waits of every form, and tokens
//                 just outside the language;
//   picture_headers/  the first bytes of a PNG, a JPEG, a GIF and BMPs, for the
//                 converter's sniffer (the pictures above go with them).
//
//   make_fuzz_seeds <folder>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bmp/bmp_file.h"

namespace {

namespace fs = std::filesystem;

bool write(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool write(const fs::path& p, const std::string& text) {
  return write(p, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A picture with every grey level and structure in both directions, so a row or
// column out of place shows.
std::vector<std::uint8_t> conforming_picture() {
  std::vector<std::uint8_t> pixels(bmp8::width * bmp8::height);
  for (int y = 0; y < bmp8::height; ++y)
    for (int x = 0; x < bmp8::width; ++x)
      pixels[y * bmp8::width + x] = static_cast<std::uint8_t>((x + 3 * y) ^ (y << 2));
  return bmp8::encode(pixels.data(), bmp8::grey_ramp());
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "use: make_fuzz_seeds <folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path pictures = root / "pictures", scripts = root / "key_scripts";
  fs::create_directories(pictures);
  fs::create_directories(scripts);
  const fs::path headers = root / "picture_headers";
  fs::create_directories(headers);
  bool ok = true;

  const std::vector<std::uint8_t> card = conforming_picture();
  ok &= write(pictures / "conforming.bmp", card);

  // Colours that are not grey, with the unused fourth byte set.
  std::vector<std::uint8_t> coloured = card;
  for (int n = 0; n < 256; ++n) {
    coloured[bmp8::palette_offset + 4 * n + 0] = static_cast<std::uint8_t>(n);
    coloured[bmp8::palette_offset + 4 * n + 1] = static_cast<std::uint8_t>(255 - n);
    coloured[bmp8::palette_offset + 4 * n + 2] = static_cast<std::uint8_t>(n * 7);
    coloured[bmp8::palette_offset + 4 * n + 3] = 0xA5;
  }
  ok &= write(pictures / "coloured.bmp", coloured);

  // Cut short: before, at and after the colour table and the pixels.
  for (std::size_t length : {0, 1, 53, 54, 55, 1077, 1078, 1079, 33000, 65077}) {
    ok &= write(pictures / ("short-" + std::to_string(length) + ".bmp"),
                std::vector<std::uint8_t>(card.begin(), card.begin() + static_cast<long>(length)));
  }
  std::vector<std::uint8_t> longer = card;
  longer.resize(card.size() + 1000, 0xEE);
  ok &= write(pictures / "trailing-bytes.bmp", longer);

  // Header fields the loaders never look at.
  std::vector<std::uint8_t> odd = card;
  odd[0] = 'X';
  odd[1] = 'Y';
  put32(odd, 10, 2000);                              // pixel offset
  put32(odd, 14, 124);                               // a larger information header
  put32(odd, 18, 640);                               // width
  put32(odd, 22, static_cast<std::uint32_t>(-200));  // top-down rows
  put32(odd, 30, 1);                                 // compressed
  ok &= write(pictures / "odd-header.bmp", odd);

  using Bytes = std::vector<std::uint8_t>;
  ok &= write(headers / "ihdr.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0, 0, 13, 'I', 'H', 'D',
                                          'R',  0,   0,   2,   0x80, 0,    0,    1,    0xE0, 8, 2, 0,  0,   0});
  ok &= write(headers / "sof.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0,  4, 'J', 'F',  0xFF, 0xFF, 0xD0, 0xFF, 0xDB, 0,
                                         2,    0xFF, 0xC2, 0,    11, 8, 1,   0xE0, 2,    0x80, 1,    1,    0x11, 0});
  ok &= write(headers / "frame.gif",
              Bytes{'G',  'I',  'F', '8', '9', 'a', 0x40, 1, 0xC8, 0, 0x81, 0, 0, 0,    0, 0,    255, 255, 255,
                    0x21, 0xF9, 4,   0,   0,   0,   0,    0, 0x2C, 0, 0,    0, 0, 0x40, 1, 0xC8, 0,   0});
  ok &=
      write(headers / "core.bmp", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 0x40, 1, 0xC8, 0});
  ok &= write(headers / "v5.bmp", Bytes{'B', 'M', 0, 0, 0, 0,    0, 0, 0, 0,    138,  0,    0,
                                        0,   124, 0, 0, 0, 0x40, 1, 0, 0, 0x38, 0xFF, 0xFF, 0xFF});

  std::string every = "space";
  for (int c = 33; c <= 126; ++c) every += std::string(" ") + static_cast<char>(c);
  for (const char* name : {"esc", "enter", "space", "bksp", "tab", "left", "right", "up", "down", "ctrl-c", "break"})
    every += std::string(" ") + name;
  for (int f = 1; f <= 12; ++f) every += " f" + std::to_string(f);
  for (char a = 'a'; a <= 'z'; ++a) every += std::string(" alt-") + a;
  ok &= write(scripts / "every-token.txt", every);
  ok &= write(scripts / "waits.txt", "@0 a @1 b\t@100ms c\n@18446744073709551615 d\r@5 @5ms esc");
  ok &= write(scripts / "session.txt", "space y @3 x 3 left @10 right @1500ms esc");
  for (const char* bad :
       {"f0", "f13", "f01", "@", "@ms", "@12x", "@-1", "@18446744073709551616", "alt-1", "ESC", "\x01"})
    ok &= write(scripts / ("bad-" + std::to_string(std::hash<std::string>{}(bad) % 100000) + ".txt"),
                std::string("a ") + bad + " b");
  ok &= write(scripts / "blanks.txt", " \t\r\n ");

  if (!ok) {
    std::fprintf(stderr, "make_fuzz_seeds: cannot write in %s\n", root.c_str());
    return 1;
  }
  return 0;
}
