// 16.16 windows for the span tiles' tests: random steps and centres (as twirlite's engine may
// ask for them) whose tiles fit, a few of every tile shape and table the plan chooses and of
// the sparse tiles (given as tiles of 8 rows and a table of 0 bytes); the
// plain stepping of such a window; and the picture put flush against an unmapped page, so
// that a read past its end faults. Include frame/span_tiles.h first.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "frame/engine_math.h"
#include "frame/frame.h"

struct SpanWindow {
  std::int32_t sinas, cosas, xc, yc;
  SpanPlan plan;  // its shape and table (span_shape), or 8 rows and no table: sparse tiles
  FixedSteps steps() const { return FixedSteps{sinas, cosas, xc, yc, false}; }
};

// Most windows cross the picture's edge: their middle lies anywhere over it and a little past.
inline std::vector<SpanWindow> span_windows(std::mt19937& random, int per_shape) {
  std::uniform_real_distribution<double> turn(-7.0, 7.0), magnitude(-5.0, 1.8), centre(-0.3, 1.3);
  std::map<std::tuple<int, int, int>, int> seen;  // tile rows, table width, table bytes
  std::vector<SpanWindow> out;
  for (int n = 0; n < 20000; ++n) {
    const double scale = std::exp(magnitude(random)), angle = turn(random);
    SpanWindow w{};
    w.sinas = static_cast<std::int32_t>(std::lround(65536 * scale * std::sin(angle)));
    w.cosas = static_cast<std::int32_t>(std::lround(65536 * scale * std::cos(angle)));
    w.xc = static_cast<std::int32_t>(65536 * (320 * centre(random)) - 100.0 * (w.sinas + w.cosas));
    w.yc = static_cast<std::int32_t>(65536 * (200 * centre(random)) - 100.0 * (w.cosas - w.sinas));
    if (!span_shape(w.steps(), w.plan)) {
      if (!sparse_tiles_fit(w.steps())) continue;
      w.plan.rows = w.plan.width = 8;
      w.plan.table_width = w.plan.table_rows = 0;
    }
    if (seen[{w.plan.rows, w.plan.table_width, w.plan.table_width * w.plan.table_rows}]++ < per_shape) out.push_back(w);
  }
  return out;
}

// The tile shapes, table widths and table sizes among the windows.
inline std::vector<std::set<int>> span_shapes_of(const std::vector<SpanWindow>& windows) {
  std::vector<std::set<int>> seen(3);
  for (const SpanWindow& w : windows) {
    seen[0].insert(w.plan.rows);
    seen[1].insert(w.plan.table_width);
    seen[2].insert(w.plan.table_width * w.plan.table_rows);
  }
  return seen;
}

// Columns 60 .. 60 + columns - 1 of rows 0..199 of frame as the plain stepping draws them.
inline void plain_window(const SpanWindow& w, int columns, const std::uint8_t* picture, std::uint8_t* frame) {
  for (int i = 0; i < window_rows; ++i)
    for (int j = 0; j < columns; ++j) {
      const auto ui = static_cast<std::uint32_t>(i), uj = static_cast<std::uint32_t>(j);
      const std::uint32_t x = static_cast<std::uint32_t>(w.xc) + ui * static_cast<std::uint32_t>(w.sinas) +
                              uj * static_cast<std::uint32_t>(w.cosas);
      const std::uint32_t y = static_cast<std::uint32_t>(w.yc) + ui * static_cast<std::uint32_t>(w.cosas) -
                              uj * static_cast<std::uint32_t>(w.sinas);
      const bool inside = (x >> 16) < screen_width && (y >> 16) < screen_height;
      frame[i * screen_width + window_left + j] = inside ? picture[(y >> 16) * screen_width + (x >> 16)] : 0;
    }
}

// A copy of a picture that ends where an unmapped page begins.
class PictureAtAPagesEnd {
 public:
  explicit PictureAtAPagesEnd(const std::uint8_t* source) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    size_ = (frame_bytes + page - 1) / page * page + page;
    void* const region = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return;
    base_ = static_cast<std::uint8_t*>(region);
    if (mprotect(base_ + size_ - page, page, PROT_NONE) != 0) return;
    picture_ = base_ + size_ - page - frame_bytes;
    std::memcpy(picture_, source, frame_bytes);
  }
  ~PictureAtAPagesEnd() {
    if (base_) munmap(base_, size_);
  }
  PictureAtAPagesEnd(const PictureAtAPagesEnd&) = delete;
  PictureAtAPagesEnd& operator=(const PictureAtAPagesEnd&) = delete;
  std::uint8_t* picture() const { return picture_; }  // null where the mapping failed

 private:
  std::uint8_t* base_ = nullptr;
  std::uint8_t* picture_ = nullptr;
  std::size_t size_ = 0;
};
