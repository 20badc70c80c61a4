// The 16.16 engines by span tiles. The window is cut into tiles of 64 pixels whose shape the
// view chooses (8x8, 4 rows of 16, 2 of 32 or 1 of 64), so that a near-upright view takes
// wide tiles and a turned one square tiles. A tile's texels come from one table of the
// picture's rows (rows of 16, 32 or 64 bytes, 64 to 256 bytes in all), which a byte permute
// (AVX-512 VBMI) or plain C++ looks up.
//
// The sums are the plain stepping's. The tile form takes only narrow views, whose sums never
// leave the signed 32-bit range, so pixel (i, j) of a tile whose first pixel is at bx, by
// lies at bx + d, by + e with d = i sinas + j cosas and e = i cosas - j sinas, the same for
// every tile of the view. Split d into q 65536 + r (0 <= r < 65536) and bx into X 65536 + f:
// the pixel's integer part is X + q, one more where f + r carries, that is where f exceeds
// 65535 - r. So the view's plan holds, per pixel, q and that threshold for each coordinate,
// and a tile needs only its own X, Y and the two 16-bit fractions: each pixel's table index
// is a constant of the view plus one or a table row where its fraction passes its threshold.
//
// From the tile's corners (the same two for every tile of the view, as the steps' signs
// name them), as the 8x8 tiles did:
// - a tile wholly outside the picture is 0;
// - any other tile reads its table at X0, Y0: its lowest X and Y, held where the table
//   stays inside the picture, so that every texel of the tile that is inside lies in it;
// - a tile across the picture's edge masks its pixels outside to 0.
// The table's row count is the view's exact bound, the largest spread of Y over a tile that
// any fraction gives, so most views need one or two vectors of table. Nothing is read
// outside the picture and no copy of it is kept.
//
// Where no tile shape fits (scales past about 2), the same walk over 8x8 tiles stores the
// tiles wholly outside as 0 and fetches the others' texels one by one: at scales 3 and 4
// most of the window lies outside the picture.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/engine_math.h"
#include "frame/fast_kernels.h"
#include "frame/frame.h"
#include "frame/span_tiles.h"

namespace {

constexpr int tile_pixels = 64;
constexpr std::int64_t unit = 65536;

std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// The most whole texels a coordinate moves over a tile whose corners differ by spread: any
// fraction may start it, so that is the spread in texels rounded up.
int texel_span(std::int64_t spread) { return static_cast<int>((spread + unit - 1) / unit); }

// What a tile shape and table cost, in rough vector operations per 64 pixels; a smaller
// figure is a faster form. The last tile of a band overlaps the one before it where the
// window's 200 columns are no multiple of the tile's width.
double shape_cost(int rows, int width, int table_width, int table_rows) {
  const int bytes = table_width * table_rows;
  const double loads = table_rows;  // one load or insert a row
  const double lookup = bytes <= 64 ? 1 : bytes <= 128 ? 1.5 : 4.5;
  const double stores = rows == 1 ? 1 : rows == 2 ? 3 : rows == 4 ? 7 : 12;
  const int tiles = (window_columns + width - 1) / width;
  const double overlap = static_cast<double>(tiles * width) / window_columns;
  return (10 + loads + lookup + stores) * overlap;
}

std::uint32_t word(std::int64_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

bool plan_span_tiles(const FixedSteps& st, SpanPlan& plan) {
  if (st.wide) return false;
  const std::int64_t s = st.sinas, c = st.cosas;
  // A fixed-point step this large never keeps a tile's texels in a table.
  if (magnitude(s) > 4 * unit || magnitude(c) > 4 * unit) return false;
  double best = 0;
  bool found = false;
  for (const int rows : {8, 4, 2, 1}) {
    const int width = tile_pixels / rows;
    const int columns = texel_span((rows - 1) * magnitude(s) + (width - 1) * magnitude(c)) + 1;
    const int spread = texel_span((rows - 1) * magnitude(c) + (width - 1) * magnitude(s)) + 1;
    for (const int table_width : {16, 32, 64}) {
      if (columns > table_width) continue;
      // Table rows in powers of two, at least a vector of them.
      int table_rows = 64 / table_width;
      while (table_rows < spread) table_rows *= 2;
      if (table_rows * table_width > 256) continue;
      const double cost = shape_cost(rows, width, table_width, table_rows);
      if (!found || cost < best) {
        found = true;
        best = cost;
        plan.rows = rows;
        plan.width = width;
        plan.table_width = table_width;
        plan.table_rows = table_rows;
      }
    }
  }
  if (!found) return false;
  plan.sinas = word(s);
  plan.cosas = word(c);
  plan.xc = word(st.xc);
  plan.yc = word(st.yc);
  // The lowest and highest corners: x moves by sinas down the tile and cosas along it, y by
  // cosas down and -sinas along.
  const std::int64_t down = plan.rows - 1, along = plan.width - 1;
  const auto lo = [](std::int64_t v) { return v < 0 ? v : 0; };
  const auto hi = [](std::int64_t v) { return v > 0 ? v : 0; };
  plan.low_x = word(lo(down * s) + lo(along * c));
  plan.high_x = word(hi(down * s) + hi(along * c));
  plan.low_y = word(lo(down * c) + lo(-along * s));
  plan.high_y = word(hi(down * c) + hi(-along * s));
  for (int p = 0; p < tile_pixels; ++p) {
    const std::int64_t i = p / plan.width, j = p % plan.width;
    const std::int64_t d = i * s + j * c, e = i * c - j * s;
    // Floor division by 65536 and its remainder, for either sign.
    const std::int64_t qx = (d - (d & (unit - 1))) / unit, qy = (e - (e & (unit - 1))) / unit;
    plan.step_x[p] = static_cast<std::int16_t>(qx);
    plan.step_y[p] = static_cast<std::int16_t>(qy);
    plan.carry_x[p] = static_cast<std::uint16_t>(65535 - (d & (unit - 1)));
    plan.carry_y[p] = static_cast<std::uint16_t>(65535 - (e & (unit - 1)));
    plan.index[p] = static_cast<std::uint8_t>(plan.table_width * qy + qx);
  }
  return true;
}

bool span_tiles_fit(const FixedSteps& st) {
  SpanPlan plan;
  return plan_span_tiles(st, plan);
}

SpanTile place_span_tile(const SpanPlan& plan, std::uint32_t bx, std::uint32_t by) {
  const auto integer = [](std::uint32_t sum) { return static_cast<std::int32_t>(sum) >> 16; };
  const int x_low = integer(bx + plan.low_x), x_high = integer(bx + plan.high_x);
  const int y_low = integer(by + plan.low_y), y_high = integer(by + plan.high_y);
  SpanTile t{};
  if (x_high < 0 || x_low >= screen_width || y_high < 0 || y_low >= screen_height) return t;
  t.kind = x_low >= 0 && x_high < screen_width && y_low >= 0 && y_high < screen_height ? SpanTile::inside
                                                                                       : SpanTile::edge;
  t.x0 = std::clamp(x_low, 0, screen_width - plan.table_width);
  t.y0 = std::clamp(y_low, 0, screen_height - plan.table_rows);
  t.x = integer(bx);
  t.y = integer(by);
  t.offset = plan.table_width * (t.y - t.y0) + (t.x - t.x0);
  return t;
}

void draw_span_tiles_portable(const SpanPlan& plan) {
  const std::uint8_t* const tex = texture;
  for_each_span_tile(plan, [&](std::uint32_t bx, std::uint32_t by, std::uint8_t* dest) {
    const SpanTile t = place_span_tile(plan, bx, by);
    std::uint8_t texels[tile_pixels] = {};
    if (t.kind != SpanTile::outside) {
      std::uint8_t table[256];
      for (int r = 0; r < plan.table_rows; ++r)
        std::memcpy(table + plan.table_width * r, tex + (t.y0 + r) * screen_width + t.x0, plan.table_width);
      const unsigned fx = bx & 0xFFFF, fy = by & 0xFFFF;
      for (int p = 0; p < tile_pixels; ++p) {
        const unsigned carry_x = fx > plan.carry_x[p], carry_y = fy > plan.carry_y[p];
        const unsigned at = (plan.index[p] + t.offset + carry_x + plan.table_width * carry_y) & 0xFF;
        // Within the table for a texel inside the picture; the others are masked below.
        texels[p] = table[at & (plan.table_width * plan.table_rows - 1)];
        if (t.kind == SpanTile::edge) {
          // The pixel's integer parts, in sixteen bits as the vector form holds them: a
          // coordinate far outside wraps to a value that is still outside.
          const auto x = static_cast<std::uint16_t>(t.x + plan.step_x[p] + carry_x);
          const auto y = static_cast<std::uint16_t>(t.y + plan.step_y[p] + carry_y);
          if (x >= screen_width || y >= screen_height) texels[p] = 0;
        }
      }
    }
    for (int i = 0; i < plan.rows; ++i)
      std::memcpy(dest + i * screen_width, texels + i * plan.width, static_cast<std::size_t>(plan.width));
  });
}
