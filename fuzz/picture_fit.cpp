// The converter's plain part on any bytes: the sniffer must only pass a picture
// of a named format within the bounds; what is kept of a file for its decoder is
// never longer than the file (but for a GIF's trailer) and keeps its first bytes,
// and the same when kept again; and the fitter, on a picture made of the
// same bytes, must write a frame whose every grey lies between the darkest and the
// lightest of the picture and the fill, with only the fill outside the picture.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/picture_fit.h"
#include "tools/picture_sniff.h"

namespace {

void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void check_sniffer(const std::uint8_t* data, std::size_t size) {
  // The scans are counted on any bytes, read within them.
  if (!picture_sniff::scan_problem(data, size).empty() && size < 4 * picture_sniff::max_jpeg_scans)
    fault("counted more scans than the bytes can hold");
  const picture_sniff::Sniffed s = picture_sniff::sniff(data, size);
  if (!s.problem.empty()) return;
  if (s.format == picture_sniff::Format::none) fault("passed with no format");
  if (s.width == 0 || s.height == 0 || s.width > picture_sniff::max_side || s.height > picture_sniff::max_side ||
      s.width * s.height > picture_sniff::max_pixels)
    fault("passed a size out of bounds");
}

void check_keeper(const std::uint8_t* data, std::size_t size) {
  using picture_sniff::Format;
  for (const Format f : {Format::png, Format::jpeg, Format::gif, Format::bmp}) {
    std::vector<std::uint8_t> file(data, data + size);
    picture_sniff::keep_picture_only(f, file);
    if (file.size() > size + (f == Format::gif ? 1 : 0)) fault("kept more than the file");
    const std::size_t head = std::min<std::size_t>(size, 2);
    if (file.size() < head || !std::equal(data, data + head, file.begin())) fault("lost the file's first bytes");
    std::vector<std::uint8_t> again = file;
    picture_sniff::keep_picture_only(f, again);
    if (again != file) fault("keeping twice keeps less than keeping once");
  }
}

// Only inputs whose byte 4 has its top bit set, so that many runs are left to the
// sniffer, which is the cheaper by far. Bytes 0..3: width 1..383 and height 1..319,
// past the frame's either way; byte 4, bit 0: layout; byte 5: fill; the rest,
// repeated, the pixels.
void check_fitter(const std::uint8_t* data, std::size_t size) {
  if (size < 6 || !(data[4] & 0x80)) return;
  const int w = 1 + data[0] + (data[1] & 127);
  const int h = 1 + data[2] + (data[3] & 63);
  const bool rgba = data[4] & 1;
  const int fill = data[5];
  const std::size_t bytes = static_cast<std::size_t>(w) * h * (rgba ? 4 : 1);
  std::vector<std::uint8_t> pixels(bytes, 0);
  if (size > 6)
    for (std::size_t i = 0; i < bytes; ++i) pixels[i] = data[6 + i % (size - 6)];

  int lo = fill, hi = fill;
  for (std::size_t i = 0; i < bytes; i += rgba ? 4 : 1) {
    const std::uint8_t* p = &pixels[i];
    const int l = rgba ? (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000 : p[0];
    if (!rgba || p[3] != 0) {
      lo = std::min(lo, l);
      hi = std::max(hi, l);
    }
  }
  const std::vector<std::uint8_t> frame =
      picture_fit::fit({w, h, rgba ? picture_fit::Layout::rgba : picture_fit::Layout::grey, pixels.data()}, fill);
  if (frame.size() != 64000) fault("a frame is not 64,000 pixels");
  const picture_fit::Size s = picture_fit::fitted_size(w, h);
  if (s.width < 1 || s.height < 1 || s.width > 320 || s.height > 200 || (s.width != 320 && s.height != 200))
    fault("the fitted size does not touch the frame's edges");
  const int x0 = (320 - s.width) / 2, y0 = (200 - s.height) / 2;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int g = frame[y * 320 + x];
      const bool inside = x >= x0 && x < x0 + s.width && y >= y0 && y < y0 + s.height;
      if (!inside && g != fill) fault("a pixel outside the picture is not the fill");
      if (g < lo || g > hi) fault("a grey outside the picture's and the fill's range");
    }
  if (picture_fit::bmp_bytes(frame).size() != 65078) fault("the file is not 65,078 bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_sniffer(data, size);
  check_keeper(data, size);
  check_fitter(data, size);
  return 0;
}
