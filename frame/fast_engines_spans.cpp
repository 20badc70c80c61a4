// The 16.16 engines by span tiles. The window is cut into tiles of 64 pixels whose shape the
// view chooses (8x8, 4 rows of 16, 2 of 32 or 1 of 64), so that a near-upright view takes
// wide tiles and a turned one square tiles. A tile's texels come from one table of the
// picture's rows (rows of 16, 32 or 64 bytes, 64 to 256 bytes in all), which a byte permute
// (AVX-512 VBMI, fast_engines_spans_avx512.cpp) or plain C++ (here) looks up.
//
// The sums are the plain stepping's. The tiles take only narrow views, whose sums never
// leave the signed 32-bit range, so pixel (i, j) of a tile whose first pixel is at bx, by
// lies at bx + d, by + e with d = i sinas + j cosas and e = i cosas - j sinas, the same for
// every tile of the view. Split d into q 65536 + r (0 <= r < 65536) and bx into X 65536 + f:
// the pixel's integer part is X + q, one more where f + r carries, that is where f exceeds
// 65535 - r. So the view's plan holds, per pixel, q and that threshold for each coordinate,
// and a tile needs only its own X, Y and two 16-bit fractions: a pixel's table index is a
// constant of the view plus the tile's offset, plus one or a table row where its fraction
// passes its threshold. No 32-bit sum is formed per pixel.
//
// From the tile's corners (the same two for every tile of the view, as the steps' signs
// name them):
// - a tile wholly outside the picture is 0;
// - any other tile reads its table at X0, Y0: its lowest X and Y, held where the table
//   stays inside the picture, so that every texel of the tile that is inside lies in it;
// - a tile across the picture's edge masks its pixels outside to 0.
// The table's rows are the view's exact bound, the most texel rows a tile's Y spans for any
// fraction, rounded up to a power of two, and the shape is the one of least cost among those
// whose spans fit. Nothing is read outside the picture, and no copy of it is kept, so a
// picture changed in place between two frames is drawn as it stands.
//
// Where no shape fits and the scale is 2.8 or more, most of the window lies outside the
// picture: the sparse tiles walk it by 8x8 tiles, store those wholly outside as 0 at once,
// and form the others' 32-bit sums sixteen pixels a step, each texel fetched where both
// integer parts are inside. Between (scales of about 1.5 to 2.8) the level's 16.16 kernel
// draws, whose texels are mostly inside there.
#include <cstdint>
#include <cstring>

#include "frame/engine_math.h"
#include "frame/fast_kernels.h"
#include "frame/frame.h"

#define TWIRL_SPAN_TARGET
#include "frame/span_tiles.h"

namespace {

constexpr std::int64_t unit = 65536;

std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// The most whole texels a coordinate moves over a tile whose corners differ by spread: any
// fraction may start it, so that is the spread in texels rounded up.
int texel_span(std::int64_t spread) { return static_cast<int>((spread + unit - 1) / unit); }

// What a tile shape and table cost, in rough vector operations per 64 pixels: the tile's
// own work, a load a table row, the lookup, the stores and the extractions they need. The
// last tile of a band overlaps the one before it where the tile's width does not divide
// the window's 200 columns.
int shape_cost(int rows, int width, int table_width, int table_rows) {
  // In halves: a row of 16 bytes is a load and an insert, of 32 a little less a byte, of 64
  // one load.
  const int loads = table_rows * (table_width == 16 ? 4 : table_width == 32 ? 3 : 2);
  const int bytes = table_width * table_rows;
  const int lookup = bytes == 64 ? 4 : bytes == 128 ? 6 : 18;
  const int stores = rows == 1 ? 4 : rows == 2 ? 12 : rows == 4 ? 28 : 48;
  const int tiles = (window_columns + width - 1) / width;
  return (40 + loads + lookup + stores) * tiles * width;
}

std::uint32_t word(std::int64_t v) { return static_cast<std::uint32_t>(v); }

// 64 bytes as plain C++ does them, by the AVX-512 instructions' rules.
struct Portable {
  struct V {
    std::uint8_t b[64];
    std::uint16_t word(int k) const { return static_cast<std::uint16_t>(b[2 * k] | b[2 * k + 1] << 8); }
    void set_word(int k, unsigned w) {
      b[2 * k] = static_cast<std::uint8_t>(w);
      b[2 * k + 1] = static_cast<std::uint8_t>(w >> 8);
    }
  };
  using M32 = std::uint32_t;
  using M64 = std::uint64_t;

  static V load(const void* p) {
    V v;
    std::memcpy(v.b, p, 64);
    return v;
  }
  static V zero() { return V{}; }
  static V splat8(int x) {
    V v;
    std::memset(v.b, x & 0xFF, 64);
    return v;
  }
  static V splat16(int x) {
    V v;
    for (int k = 0; k < 32; ++k) v.set_word(k, static_cast<unsigned>(x) & 0xFFFF);
    return v;
  }
  static M32 greater16(const V& a, const V& b) {
    M32 m = 0;
    for (int k = 0; k < 32; ++k) m |= M32{a.word(k) > b.word(k)} << k;
    return m;
  }
  static M32 less16(const V& a, const V& b) { return greater16(b, a); }
  static M64 join(M32 high, M32 low) { return M64{high} << 32 | low; }
  static V add8(const V& a, const V& b) {
    V v;
    for (int k = 0; k < 64; ++k) v.b[k] = static_cast<std::uint8_t>(a.b[k] + b.b[k]);
    return v;
  }
  static V add8_where(const V& a, M64 m, const V& b) {
    V v = a;
    for (int k = 0; k < 64; ++k)
      if (m >> k & 1) v.b[k] = static_cast<std::uint8_t>(a.b[k] + b.b[k]);
    return v;
  }
  static V add16(const V& a, const V& b) {
    V v;
    for (int k = 0; k < 32; ++k) v.set_word(k, a.word(k) + b.word(k));
    return v;
  }
  static V add16_where(const V& a, M32 m, const V& b) {
    V v = a;
    for (int k = 0; k < 32; ++k)
      if (m >> k & 1) v.set_word(k, a.word(k) + b.word(k));
    return v;
  }
  static V keep8(M64 m, const V& a) {
    V v{};
    for (int k = 0; k < 64; ++k)
      if (m >> k & 1) v.b[k] = a.b[k];
    return v;
  }
  template <int table_width>
  static V table(const std::uint8_t* row) {
    V v;
    for (int r = 0; r < 64 / table_width; ++r) std::memcpy(v.b + r * table_width, row + r * screen_width, table_width);
    return v;
  }
  static V permute(const V& t, const V& at) {
    V v;
    for (int k = 0; k < 64; ++k) v.b[k] = t.b[at.b[k] & 63];
    return v;
  }
  static V permute(const V& t0, const V& t1, const V& at) {
    V v;
    for (int k = 0; k < 64; ++k) v.b[k] = (at.b[k] & 64 ? t1 : t0).b[at.b[k] & 63];
    return v;
  }
  static V permute(const V& t0, const V& t1, const V& t2, const V& t3, const V& at) {
    const V upper = permute(t0, t1, at), lower = permute(t2, t3, at);
    V v;
    for (int k = 0; k < 64; ++k) v.b[k] = (at.b[k] & 128 ? lower : upper).b[k];
    return v;
  }
  // Sixteen 32-bit lanes.
  static std::uint32_t lane(const V& v, int k) {
    std::uint32_t x;
    std::memcpy(&x, v.b + 4 * k, 4);
    return x;
  }
  static V lanes(const std::uint32_t (&x)[16]) { return load(x); }
  static V splat32(std::uint32_t x) {
    std::uint32_t r[16];
    for (auto& v : r) v = x;
    return lanes(r);
  }
  static V add32(const V& a, const V& b) {
    std::uint32_t r[16];
    for (int k = 0; k < 16; ++k) r[k] = lane(a, k) + lane(b, k);
    return lanes(r);
  }
  static V integer_parts(const V& a) {
    std::uint32_t r[16];
    for (int k = 0; k < 16; ++k) r[k] = lane(a, k) >> 16;
    return lanes(r);
  }
  static std::uint16_t below32(const V& a, const V& b) {
    std::uint16_t m = 0;
    for (int k = 0; k < 16; ++k) m = static_cast<std::uint16_t>(m | (lane(a, k) < lane(b, k)) << k);
    return m;
  }
  static V fetch(const std::uint8_t* tex, std::uint16_t inside, const V& x, const V& y) {
    std::uint32_t r[16] = {};
    for (int k = 0; k < 16; ++k)
      if (inside >> k & 1) r[k] = tex[lane(y, k) * screen_width + lane(x, k)];
    return lanes(r);
  }
  static void store_two_rows(std::uint8_t* dest, const V& v) {
    for (int k = 0; k < 16; ++k) dest[k / 8 * screen_width + k % 8] = static_cast<std::uint8_t>(lane(v, k));
  }
  template <int rows>
  static void store(std::uint8_t* dest, const V& v) {
    for (int i = 0; i < rows; ++i) std::memcpy(dest + i * screen_width, v.b + i * (64 / rows), 64 / rows);
  }
};

}  // namespace

bool span_shape(const FixedSteps& st, SpanPlan& plan) {
  if (st.wide) return false;
  const std::int64_t s = magnitude(st.sinas), c = magnitude(st.cosas);
  // Past four texels a step no tile's texels fit in a table; the bound also keeps the
  // products below within range.
  if (s > 4 * unit || c > 4 * unit) return false;
  int best = 0;
  for (const int rows : {8, 4, 2, 1}) {
    const int width = 64 / rows;
    const int columns = texel_span((rows - 1) * s + (width - 1) * c) + 1;
    const int spread = texel_span((rows - 1) * c + (width - 1) * s) + 1;
    for (const int table_width : {16, 32, 64}) {
      if (columns > table_width) continue;
      int table_rows = 64 / table_width;  // at least a vector of them
      while (table_rows < spread) table_rows *= 2;
      if (table_rows * table_width > 256) continue;
      const int cost = shape_cost(rows, width, table_width, table_rows);
      if (best == 0 || cost < best) {
        best = cost;
        plan.rows = rows;
        plan.width = width;
        plan.table_width = table_width;
        plan.table_rows = table_rows;
      }
    }
  }
  return best != 0;
}

namespace {

// The view's sums and the tile's lowest and highest corners: x moves by sinas down the tile
// and cosas along it, y by cosas down and -sinas along.
void plan_corners(const FixedSteps& st, SpanPlan& plan) {
  const std::int64_t s = st.sinas, c = st.cosas;
  const FixedWords w = fixed_words(st);
  plan.sinas = w.sinas;
  plan.cosas = w.cosas;
  plan.xc = w.xc;
  plan.yc = w.yc;
  const std::int64_t down = plan.rows - 1, along = plan.width - 1;
  const auto lo = [](std::int64_t v) { return v < 0 ? v : 0; };
  const auto hi = [](std::int64_t v) { return v > 0 ? v : 0; };
  plan.low_x = word(lo(down * s) + lo(along * c));
  plan.high_x = word(hi(down * s) + hi(along * c));
  plan.low_y = word(lo(down * c) + lo(-along * s));
  plan.high_y = word(hi(down * c) + hi(-along * s));
}

}  // namespace

bool sparse_tiles_fit(const FixedSteps& st) {
  const double s = static_cast<double>(st.sinas), c = static_cast<double>(st.cosas);
  constexpr double from = 2.8 * 65536;
  return !st.wide && s * s + c * c >= from * from;
}

void sparse_plan(const FixedSteps& st, SpanPlan& plan) {
  plan.rows = plan.width = 8;
  plan.table_width = plan.table_rows = 0;
  plan_corners(st, plan);
  for (std::uint32_t p = 0; p < 64; ++p) {
    const std::uint32_t i = p / 8, j = p % 8;
    plan.offset_x[p] = i * plan.sinas + j * plan.cosas;
    plan.offset_y[p] = i * plan.cosas - j * plan.sinas;
  }
}

void span_plan(const FixedSteps& st, SpanPlan& plan) {
  const std::int64_t s = st.sinas, c = st.cosas;
  plan_corners(st, plan);
  std::int64_t d_row = 0, e_row = 0;  // i sinas, i cosas
  for (int i = 0, p = 0; i < plan.rows; ++i, d_row += s, e_row += c) {
    std::int64_t d = d_row, e = e_row;
    for (int j = 0; j < plan.width; ++j, ++p, d += c, e -= s) {
      // Floor division by 65536 and its remainder, for either sign.
      const std::int64_t qx = (d - (d & (unit - 1))) / unit, qy = (e - (e & (unit - 1))) / unit;
      plan.step_x[p] = static_cast<std::int16_t>(qx);
      plan.step_y[p] = static_cast<std::int16_t>(qy);
      plan.carry_x[p] = static_cast<std::uint16_t>(65535 - (d & (unit - 1)));
      plan.carry_y[p] = static_cast<std::uint16_t>(65535 - (e & (unit - 1)));
      plan.index[p] = static_cast<std::uint8_t>(plan.table_width * qy + qx);
    }
  }
}

bool fixed_tiles_fit(const FixedSteps& st) {
  SpanPlan plan;
  return span_shape(st, plan) || sparse_tiles_fit(st);
}

void draw_span_tiles_portable(const FixedSteps& st) { span_tiles::draw_planned<Portable>(st); }
