// Which of the four accepted picture formats a file is, told from its first bytes,
// and the size its header claims, before any decoder sees it. Whatever is not
// plainly one of them is refused here, so a decoder is never chosen by content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace picture_sniff {

// The bounds of what the converter takes (the README states them).
constexpr std::uint64_t max_file_bytes = 64ull << 20;  // 64 MiB
constexpr std::uint64_t max_side = 16384;
constexpr std::uint64_t max_pixels = 100'000'000;
// Each scan of a progressive JPEG passes over the whole picture again, so their
// number bounds its decoding time as the pixels do; encoders write about ten.
constexpr std::size_t max_jpeg_scans = 100;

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

// Leaves in file only what the decoder needs for the picture itself, so that what
// rides along with it (a PNG's text and profile chunks, which inflate, at 1,000 to 1
// and more; a GIF's comments and its later frames; a JPEG's comments and profiles)
// never takes the decoder's memory or time. Kept: a PNG's IHDR, PLTE, tRNS, IDAT and
// IEND; a GIF's header, colour table, the first frame and its control extension;
// a JPEG's segments but for comments and the application segments other than
// JFIF, the first Exif (its orientation turns the picture) and Adobe's (it says
// how the colours are stored). A BMP carries nothing besides. Whatever the walk does
// not understand (a damaged or cut-short file) is left from there on as it is,
// for the decoder to refuse.
void keep_picture_only(Format format, std::vector<std::uint8_t>& file);

// "" when a JPEG holds at most max_jpeg_scans scans, else why not. Only the
// markers between segments and in the scans' data are counted, not what a segment
// holds (an Exif thumbnail's own).
std::string scan_problem(const std::uint8_t* data, std::size_t size);

// "" when a picture of width x height is within the bounds, else why not.
std::string size_problem(std::uint64_t width, std::uint64_t height);

}  // namespace picture_sniff
