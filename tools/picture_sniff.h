// Which of the four accepted picture formats a file is, told from its first bytes,
// and the size its header claims, before any decoder sees it. Whatever is not
// plainly one of them is refused here, so a decoder is never chosen by content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace picture_sniff {

// The bounds of what the converter takes (the README states them).
constexpr std::uint64_t max_file_bytes = 64ull << 20;  // 64 MiB
constexpr std::uint64_t max_side = 16384;
constexpr std::uint64_t max_pixels = 100'000'000;

enum class Format { none, png, jpeg, bmp, gif };

struct Sniffed {
  Format format = Format::none;
  std::uint64_t width = 0, height = 0;  // as the header says; both non-zero when accepted
  std::string problem;                  // empty when the file may go to its decoder
};

// The decoder's name for a format: "PNG", "JPEG", "BMP" or "GIF".
const char* decoder_name(Format f);

// Reads only the header; data may be any bytes, of any length.
Sniffed sniff(const std::uint8_t* data, std::size_t size);

// "" when a picture of width x height is within the bounds, else why not.
std::string size_problem(std::uint64_t width, std::uint64_t height);

}  // namespace picture_sniff
