/*
 * Finds which texel each window pixel shows, either by decoding what a draw function produces or
 * by computing the mapping directly. texel_map points the global texture at coded pictures while
 * the function draws; exact_texels draws nothing. engine_window wraps an engine so that texel_map
 * can call it, and differing compares two resulting maps.
 */
#include "ladder/texel_map.h"

#include <cmath>
#include <cstring>

#include "frame/frame.h"
#include "frame/trig.h"

TexelMap texel_map(const WindowDraw& draw) {
  std::uint8_t* const saved = texture;
  std::vector<std::uint8_t> picture(frame_bytes);
  std::vector<std::uint8_t> frames[3];
  for (int pass = 0; pass < 3; ++pass) {
    // A column up to 319 does not fit in one byte, hence two passes for it. Texel (300, 150) is
    // coded as 45, 3 and 151, and decoded below as (3 - 1) * 128 + 44 = 300 and 151 - 1 = 150.
    for (int y = 0; y < screen_height; ++y)
      for (int x = 0; x < screen_width; ++x)
        picture[y * screen_width + x] = static_cast<std::uint8_t>(pass == 0   ? 1 + (x & 127)
                                                                  : pass == 1 ? 1 + (x >> 7)
                                                                              : 1 + y);
    texture = picture.data();
    frames[pass].assign(window_columns * window_rows, 0);
    draw(frames[pass].data());
  }
  // picture ends with this function, so texture must not be left pointing into it.
  texture = saved;
  TexelMap map(frames[0].size());
  for (std::size_t p = 0; p < map.size(); ++p) {
    const int lo = frames[0][p], hi = frames[1][p], row = frames[2][p];
    // A pixel that is black in one drawing and not in another (only a peer that samples
    // differently per picture could give one) counts as black.
    map[p] = lo && hi && row ? Texel{(hi - 1) * 128 + (lo - 1), row - 1} : black_texel;
  }
  return map;
}

TexelMap exact_texels(float scale, float angle, bool rounded) {
  const Extended s(scale);
  const auto [n, c] = sincos(Extended(angle));
  const Extended centre_x(160), centre_y(100);
  TexelMap map(window_columns * window_rows);
  for (int i = 0; i < window_rows; ++i)
    for (int j = 0; j < window_columns; ++j) {
      const Extended dx(j - 100), dy(i - 100);
      Extended tx = centre_x + s * (c * dx - n * dy);
      Extended ty = centre_y + s * (n * dx + c * dy);
      if (rounded) {
        tx = rint(tx);
        ty = rint(ty);
      }
      Texel t = black_texel;
      // Tested before the conversion, which truncates towards zero: a tx of -0.4 would otherwise
      // become column 0 instead of black.
      if (tx >= Extended(0) && tx < Extended(320) && ty >= Extended(0) && ty < Extended(200))
        t = {static_cast<int>(static_cast<std::int64_t>(tx)), static_cast<int>(static_cast<std::int64_t>(ty))};
      map[i * window_columns + j] = t;
    }
  return map;
}

int differing(const TexelMap& a, const TexelMap& b) {
  int n = 0;
  for (std::size_t p = 0; p < a.size() && p < b.size(); ++p) n += a[p] == b[p] ? 0 : 1;
  return n;
}

WindowDraw engine_window(void (*engine)(float, float), float scale, float angle) {
  return [=](std::uint8_t* out) {
    engine(scale, angle);
    for (int i = 0; i < window_rows; ++i)
      std::memcpy(out + i * window_columns, composite + i * screen_width + window_left, window_columns);
  };
}
