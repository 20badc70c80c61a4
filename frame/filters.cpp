// The three post-filters in their plain form: one running position through the window
// less its one-pixel border, every store made straight into composite so that later
// reads see it. The smoothing thus carries rightwards and downwards through the frame,
// and that drift is part of how the filters look, not a fault to be buffered away.
// These forms define the filters' bytes; the ones the programs call (fast_filters.cpp)
// reach the same bytes by a shorter road.
#include "frame/filters.h"

#include <cstdint>

#include "frame/filter_area.h"
#include "frame/frame.h"

namespace {

using namespace filter_area;

// Each byte widened without sign; the largest sum, eight times 255, leaves room to spare.
unsigned eight_neighbours(const std::uint8_t* p) {
  return unsigned{p[above_left]} + p[above] + p[above_right] + p[left] + p[right] + p[below_left] + p[below] +
         p[below_right];
}

}  // namespace

void bilinear_reference() {
  std::uint8_t* row = composite + first_pixel;
  for (int y = 0; y < processed_rows; ++y) {
    std::uint8_t* p = row;
    for (int x = 0; x < processed_columns; ++x) {
      const unsigned s = unsigned{p[left]} + p[right] + p[above] + p[below];
      // The mean is cut before the blend, and the blend cut again: both round down.
      *p = static_cast<std::uint8_t>(((s >> 2) + *p) >> 1);
      ++p;
    }
    row += screen_width;
  }
}

void trilinear_reference() {
  std::uint8_t* row = composite + first_pixel;
  for (int y = 0; y < processed_rows; ++y) {
    std::uint8_t* p = row;
    for (int x = 0; x < processed_columns; ++x) {
      *p = static_cast<std::uint8_t>(((eight_neighbours(p) >> 3) + *p) >> 1);
      ++p;
    }
    row += screen_width;
  }
}

void hyperlinear_reference() { hyperlinear_columns_reference(processed_columns); }

void hyperlinear_columns_reference(int columns) {
  std::uint8_t* row = composite + first_pixel;
  for (int y = 0; y < processed_rows; ++y) {
    std::uint8_t* p = row;
    for (int x = 0; x < columns; ++x) {
      const auto v = static_cast<std::uint8_t>(((eight_neighbours(p) >> 3) + *p) >> 1);
      // The pixel itself keeps its value until a later step lands on it.
      p[above_left] = v;
      p[below_right] = v;
      p[above_right] = v;
      p[below_left] = v;
      ++p;
    }
    row += screen_width;
  }
}

void hyperlinear_compact() { hyperlinear_columns(max_columns); }

void hyperlinear_compact_reference() { hyperlinear_columns_reference(max_columns); }

int filter_for_key(int key) {
  for (int f = 0; f < filter_count; ++f)
    if (filter_table[f].key == key) return f;
  return no_filter;
}

const char* filter_name(int filter) {
  return filter >= 0 && filter < filter_count ? filter_table[filter].name : nullptr;
}

void run_filter(int filter, bool compact) {
  if (filter < 0 || filter >= filter_count) return;
  const FilterEntry& f = filter_table[filter];
  (compact ? f.compact : f.run)();
}
