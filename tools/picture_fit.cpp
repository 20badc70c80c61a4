#include "tools/picture_fit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "bmp/bmp_file.h"
#include "tools/picture_sniff.h"

namespace picture_fit {
namespace {

static_assert(width == bmp8::width && height == bmp8::height);

int luma(const std::uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000; }

struct Tap {
  int at;
  double weight;
};

// For each of m output pixels along one axis, the source pixels it is made of
// (of n) and their weights, which add up to 1.
std::vector<std::vector<Tap>> taps(int n, int m) {
  std::vector<std::vector<Tap>> out(m);
  const double step = static_cast<double>(n) / m;
  for (int i = 0; i < m; ++i) {
    std::vector<Tap>& t = out[i];
    if (m < n) {  // each output pixel averages the source area it covers
      const double lo = i * step, hi = std::min<double>(n, (i + 1) * step);
      for (int j = static_cast<int>(lo); j < n && j < hi; ++j) {
        const double w = std::min<double>(hi, j + 1) - std::max<double>(lo, j);
        if (w > 0) t.push_back({j, w / (hi - lo)});
      }
    } else {  // centres aligned, the two nearest source pixels mixed
      const double c = std::clamp((i + 0.5) * step - 0.5, 0.0, n - 1.0);
      const int j = std::min(static_cast<int>(c), n - 1);
      const double f = c - j;
      t.push_back({j, 1 - f});
      if (f > 0 && j + 1 < n) t.push_back({j + 1, f});
    }
  }
  return out;
}

}  // namespace

Size fitted_size(int w, int h) {
  const double scale = std::min(static_cast<double>(width) / w, static_cast<double>(height) / h);
  const auto side = [scale](int n) { return std::max(1, static_cast<int>(std::floor(scale * n + 0.5))); };
  return {side(w), side(h)};
}

std::vector<std::uint8_t> fit(const Picture& p, int fill) {
  if (p.width < 1 || p.height < 1 || !picture_sniff::size_problem(p.width, p.height).empty())
    throw std::invalid_argument("picture size out of bounds");
  if (!p.pixels) throw std::invalid_argument("no pixels");
  if (fill < 0 || fill > 255) throw std::invalid_argument("fill is not a grey level");

  const std::size_t bytes = p.layout == Layout::rgba ? 4 : 1;
  // Luma and opacity of source pixel (x, y).
  const auto source = [&](int x, int y, int& l, int& a) {
    const std::uint8_t* px = p.pixels + (static_cast<std::size_t>(y) * p.width + x) * bytes;
    if (p.layout == Layout::rgba) {
      l = luma(px);
      a = px[3];
    } else {
      l = px[0];
      a = 255;
    }
  };

  const Size s = fitted_size(p.width, p.height);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height, static_cast<std::uint8_t>(fill));
  std::uint8_t* const origin = frame.data() + (height - s.height) / 2 * width + (width - s.width) / 2;
  if (s == Size{p.width, p.height}) {
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        int l = 0, a = 0;
        source(x, y, l, a);
        origin[y * width + x] = static_cast<std::uint8_t>((l * a + fill * (255 - a) + 127) / 255);
      }
    return frame;
  }

  // Resampled with opacity as a weight, so a transparent pixel's colour leaks into
  // no neighbour; the fill goes in only at the end, for what stays uncovered.
  const std::vector<std::vector<Tap>> cols = taps(p.width, s.width), rows = taps(p.height, s.height);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      double covered = 0, opacity = 0;
      for (const Tap& r : rows[y])
        for (const Tap& c : cols[x]) {
          int l = 0, a = 0;
          source(c.at, r.at, l, a);
          const double w = r.weight * c.weight;
          covered += w * l * a;
          opacity += w * a;
        }
      const double grey = (covered + fill * (255 - opacity)) / 255;
      origin[y * width + x] = static_cast<std::uint8_t>(std::clamp(std::floor(grey + 0.5), 0.0, 255.0));
    }
  return frame;
}

std::vector<std::uint8_t> bmp_bytes(const std::vector<std::uint8_t>& frame) {
  if (frame.size() != static_cast<std::size_t>(width) * height)
    throw std::invalid_argument("a frame is 64,000 grey levels");
  return bmp8::encode(frame.data(), bmp8::grey_ramp());
}

}  // namespace picture_fit
