/*
 * Tells a picture's format from its signature, reads the size its header claims, and cuts a file
 * down to the parts its decoder needs. sniff hands the bytes to one format's parser, which ends in
 * damaged or sized, so a refusal always carries a problem text. keep_picture_only then walks the
 * same file block by block and compacts it in place. The walkers and scan_problem start past the
 * signature without testing it again, so sniff must have accepted the file first.
 */
#include "tools/picture_sniff.h"

#include <cstring>

namespace picture_sniff {
namespace {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Written as a subtraction so that a huge n cannot wrap: with size_ 10, at 8 and n 4, 4 <= 2 is
  // false.
  bool has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
  // Unchecked, like the readers below: the caller asks has for the whole range first.
  std::uint8_t at(std::size_t i) const { return data_[i]; }
  std::uint32_t be16(std::size_t i) const { return std::uint32_t{data_[i]} << 8 | data_[i + 1]; }
  std::uint32_t le16(std::size_t i) const { return data_[i] | std::uint32_t{data_[i + 1]} << 8; }
  std::uint32_t be32(std::size_t i) const { return be16(i) << 16 | be16(i + 2); }
  std::uint32_t le32(std::size_t i) const { return le16(i) | le16(i + 2) << 16; }
  bool starts(const char* magic, std::size_t n) const { return has(0, n) && std::memcmp(data_, magic, n) == 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

Sniffed damaged(Format f) {
  return {f, 0, 0, std::string("its ") + decoder_name(f) + " header is damaged or cut short"};
}

// The claimed size stays in the result even when size_problem refuses it.
Sniffed sized(Format f, std::uint64_t w, std::uint64_t h) { return {f, w, h, size_problem(w, h)}; }

Sniffed png(const Bytes& b) {
  // IHDR must be the first chunk with 13 bytes of data: its length is at 8, its type at 12, the
  // width at 16 and the height at 20.
  if (!b.has(0, 24) || b.be32(8) != 13 || !(b.at(12) == 'I' && b.at(13) == 'H' && b.at(14) == 'D' && b.at(15) == 'R'))
    return damaged(Format::png);
  return sized(Format::png, b.be32(16), b.be32(20));
}

// The size is in the first start-of-frame segment, which comes before the scan.
Sniffed jpeg(const Bytes& b) {
  // Past the two-byte start-of-image marker.
  std::size_t i = 2;
  for (;;) {
    if (!b.has(i, 1) || b.at(i) != 0xFF) return damaged(Format::jpeg);
    while (b.has(i, 1) && b.at(i) == 0xFF) ++i;  // fill bytes before a marker
    if (!b.has(i, 1)) return damaged(Format::jpeg);
    const std::uint8_t marker = b.at(i);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
      ++i;
      continue;
    }
    // A second start, the end of the image or a scan before any frame header leaves no size to
    // read.
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || !b.has(i + 1, 2)) return damaged(Format::jpeg);
    const std::size_t length = b.be16(i + 1);
    if (length < 2) return damaged(Format::jpeg);
    // C0 to CF are frame headers, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditioning).
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // After the marker come the length (2 bytes), the precision (1), the height (2) and the
      // width (2), so the height is read before the width.
      if (length < 8 || !b.has(i + 1, 7)) return damaged(Format::jpeg);
      return sized(Format::jpeg, b.be16(i + 6), b.be16(i + 4));
    }
    // i is on the marker byte and length counts its own two bytes: a marker at 100 with length 16
    // puts the next 0xFF at 117.
    i += 1 + length;
  }
}

// The first frame is what the converter reads; the logical screen around it must
// be within the bounds too, as the decoder sets it up.
Sniffed gif(const Bytes& b) {
  if (!b.has(0, 13)) return damaged(Format::gif);
  const std::uint32_t screen_w = b.le16(6), screen_h = b.le16(8);
  if (screen_w > max_side || screen_h > max_side) return sized(Format::gif, screen_w, screen_h);
  std::size_t i = 13;
  // The low three bits give the table's size: 0 means 2 colours (6 bytes), 7 means 256 (768
  // bytes).
  if (b.at(10) & 0x80) i += 3u << ((b.at(10) & 7) + 1);
  for (;;) {
    if (!b.has(i, 1)) return damaged(Format::gif);
    const std::uint8_t block = b.at(i);
    if (block == 0x2C) {
      if (!b.has(i, 10)) return damaged(Format::gif);
      return sized(Format::gif, b.le16(i + 5), b.le16(i + 7));
    }
    if (block != 0x21) return damaged(Format::gif);  // the trailer, or not a GIF block
    i += 2;
    for (;;) {  // the extension's sub-blocks, up to an empty one
      if (!b.has(i, 1)) return damaged(Format::gif);
      const std::size_t n = b.at(i);
      // May step past the end; the has at the top of either loop catches that.
      i += 1 + n;
      if (n == 0) break;
    }
  }
}

Sniffed bmp(const Bytes& b) {
  if (!b.has(0, 18)) return damaged(Format::bmp);
  const std::uint32_t header = b.le32(14);
  // The 12-byte header stores its sides as 16-bit numbers, the longer ones as signed 32-bit.
  if (header == 12) {
    if (!b.has(0, 22)) return damaged(Format::bmp);
    return sized(Format::bmp, b.le16(18), b.le16(20));
  }
  if (header != 16 && header != 40 && header != 52 && header != 56 && header != 64 && header != 108 && header != 124)
    return damaged(Format::bmp);
  if (!b.has(0, 26)) return damaged(Format::bmp);
  // Widened to 64 bits so that negating the lowest 32-bit height gives 2147483648 instead of
  // overflowing.
  const std::int64_t w = static_cast<std::int32_t>(b.le32(18));
  const std::int64_t h = static_cast<std::int32_t>(b.le32(22));  // below zero: rows top-down
  if (w <= 0) return sized(Format::bmp, 0, 0);
  return sized(Format::bmp, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h < 0 ? -h : h));
}

// Copies the kept stretches of a file towards its start, in place.
class Keeper {
 public:
  explicit Keeper(std::vector<std::uint8_t>& file) : file_(file) {}
  // Stretches must come in file order without overlapping, so end_ never passes from and bytes not
  // yet walked stay intact. Source and target may overlap, hence memmove.
  void keep(std::size_t from, std::size_t n) {
    if (from != end_) std::memmove(file_.data() + end_, file_.data() + from, n);
    end_ += n;
  }
  void finish() { file_.resize(end_); }

 private:
  std::vector<std::uint8_t>& file_;
  std::size_t end_ = 0;
};

void png_only(std::vector<std::uint8_t>& file) {
  const Bytes b(file.data(), file.size());
  Keeper k(file);
  k.keep(0, 8);
  std::size_t i = 8;
  // Twelve bytes are the least a chunk takes: length, type and checksum.
  while (b.has(i, 12)) {
    const std::uint64_t length = b.be32(i);
    if (length > 0x7FFFFFFF || !b.has(i, 12 + length)) break;
    const std::size_t whole = 12 + static_cast<std::size_t>(length);
    const auto is = [&](const char* type) { return std::memcmp(file.data() + i + 4, type, 4) == 0; };
    // Read before keep, which may move other bytes over this chunk's type.
    const bool end = is("IEND");
    if (is("IHDR") || is("PLTE") || is("tRNS") || is("IDAT") || end) k.keep(i, whole);
    i += whole;
    // Whatever follows IEND is dropped.
    if (end) {
      k.finish();
      return;
    }
  }
  // The walk stopped early: the rest moves up behind the kept chunks, unexamined.
  k.keep(i, file.size() - i);
  k.finish();
}

void gif_only(std::vector<std::uint8_t>& file) {
  const Bytes b(file.data(), file.size());
  Keeper k(file);
  std::size_t i = 13;
  if (!b.has(0, i)) return;
  if (b.at(10) & 0x80) i += 3u << ((b.at(10) & 7) + 1);
  if (!b.has(0, i)) return;
  k.keep(0, i);
  // The sub-blocks that start at j, up to and with the empty one; 0 when cut short.
  const auto sub_blocks = [&](std::size_t j) -> std::size_t {
    const std::size_t from = j;
    for (;;) {
      if (!b.has(j, 1)) return 0;
      const std::size_t n = b.at(j);
      j += 1 + n;
      // The count includes the empty block, so a complete run is at least 1 and 0 is free to mean
      // cut short.
      if (n == 0) return b.has(from, j - from) ? j - from : 0;
    }
  };
  while (b.has(i, 1)) {
    const std::uint8_t block = b.at(i);
    if (block == 0x21 && b.has(i, 2)) {
      const std::size_t n = sub_blocks(i + 2);
      if (n == 0) break;
      if (b.at(i + 1) == 0xF9) k.keep(i, 2 + n);  // the frame's transparency and timing
      i += 2 + n;
      continue;
    }
    if (block != 0x2C || !b.has(i, 10)) break;
    std::size_t j = i + 10;
    // The frame may have a colour table of its own, between its descriptor and the LZW code size.
    if (b.at(i + 9) & 0x80) j += 3u << ((b.at(i + 9) & 7) + 1);
    const std::size_t n = b.has(j, 1) ? sub_blocks(j + 1) : 0;  // after the LZW code size
    if (n == 0) break;
    k.keep(i, j + 1 + n - i);
    k.finish();
    // Added after finish, which sets the file's new end.
    file.push_back(0x3B);  // the trailer: the file ends after its first frame
    return;
  }
  k.keep(i, file.size() - i);
  k.finish();
}

void jpeg_only(std::vector<std::uint8_t>& file) {
  const Bytes b(file.data(), file.size());
  Keeper k(file);
  k.keep(0, 2);
  std::size_t i = 2;
  bool exif_kept = false;
  for (;;) {
    if (!b.has(i, 2) || b.at(i) != 0xFF) break;
    const std::uint8_t marker = b.at(i + 1);
    // Markers without a length, fill bytes and the start of a scan end the walk; all from here on
    // is kept.
    if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9) || marker == 0xDA) break;
    if (!b.has(i + 2, 2)) break;
    // The length counts itself but not the marker, so a valid segment is at least 4 bytes.
    const std::size_t whole = 2 + b.be16(i + 2);
    if (whole < 4 || !b.has(i, whole)) break;
    const auto says = [&](const char* magic, std::size_t n) {
      return whole >= 4 + n && std::memcmp(file.data() + i + 4, magic, n) == 0;
    };
    // Kept unless ruled out below, so tables and frame headers stay.
    bool keep = true;
    if (marker == 0xFE) keep = false;
    if (marker >= 0xE0 && marker <= 0xEF) {
      const bool exif = marker == 0xE1 && says("Exif\0\0", 6) && !exif_kept;
      exif_kept = exif_kept || exif;
      keep = (marker == 0xE0 && says("JFIF\0", 5)) || exif || (marker == 0xEE && says("Adobe", 5));
    }
    if (keep) k.keep(i, whole);
    i += whole;
  }
  k.keep(i, file.size() - i);  // from the scan on, as it is
  k.finish();
}

}  // namespace

void keep_picture_only(Format format, std::vector<std::uint8_t>& file) {
  switch (format) {
    case Format::png: png_only(file); break;
    case Format::gif: gif_only(file); break;
    case Format::jpeg: jpeg_only(file); break;
    case Format::bmp:
    case Format::none: break;
  }
}

const char* decoder_name(Format f) {
  switch (f) {
    case Format::png: return "PNG";
    case Format::jpeg: return "JPEG";
    case Format::bmp: return "BMP";
    case Format::gif: return "GIF";
    case Format::none: break;
  }
  return "";
}

std::string scan_problem(const std::uint8_t* data, std::size_t size) {
  const Bytes b(data, size);
  std::size_t scans = 0;
  std::size_t i = 2;
  while (b.has(i, 2)) {
    if (b.at(i) != 0xFF) {  // the data of a scan
      ++i;
      continue;
    }
    const std::uint8_t marker = b.at(i + 1);
    if (marker == 0xFF) {  // a fill byte
      ++i;
      continue;
    }
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // stuffed, restarts: no length
      i += 2;
      continue;
    }
    // The end of the image or a cut-off length stops the count without a problem.
    if (marker == 0xD9 || !b.has(i + 2, 2)) break;
    if (marker == 0xDA && ++scans > max_jpeg_scans)
      return "the JPEG holds more scans than the " + std::to_string(max_jpeg_scans) + "-scan limit";
    // Jumping over the segment keeps marker-like bytes inside it from being counted.
    i += 2 + b.be16(i + 2);  // a segment, or a scan's header: its data follows
  }
  return "";
}

std::string size_problem(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return "the picture has no size";
  // The sides are tested first, so the product is at most 16384 * 16384 = 268,435,456 and cannot
  // overflow. 10000x10000 just passes; 16384x16384 fails on its pixels.
  if (width > max_side || height > max_side || width * height > max_pixels)
    return "the picture is " + std::to_string(width) + "x" + std::to_string(height) +
           ", more than the 16384x16384 and 100-megapixel limit";
  return "";
}

Sniffed sniff(const std::uint8_t* data, std::size_t size) {
  const Bytes b(data, size);
  if (b.starts("\x89PNG\r\n\x1a\n", 8)) return png(b);
  if (b.starts("\xFF\xD8\xFF", 3)) return jpeg(b);
  if (b.starts("GIF87a", 6) || b.starts("GIF89a", 6)) return gif(b);
  if (b.starts("BM", 2)) return bmp(b);
  return {Format::none, 0, 0, "not a PNG, JPEG, BMP or GIF picture"};
}

}  // namespace picture_sniff
