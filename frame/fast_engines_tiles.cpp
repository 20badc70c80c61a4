// The 16.16 engines by tiles. The window is cut into 8x8 tiles (25 by 25). Across a tile
// each coordinate moves by at most 7 (|cosas| + |sinas|); below 15 texels that keeps every
// texel a tile reads within sixteen columns and sixteen rows of the picture (within eight
// rows below 7 texels). Those rows' sixteen-byte spans are one table of 256 (or 128) bytes,
// and pixel (i, j) of the tile is the table's byte 16 (Y - Y0) + (X - X0): sixteen loads for
// 64 pixels, and with AVX-512 VBMI two byte permutes and a blend look up all 64 at once.
//
// The sums are the plain stepping's: pixel (i, j) of the tile at window row i0, column j0 is
// at xc + (i0 + i) sinas + (j0 + j) cosas, and y likewise, in 32-bit words. The tile form is
// taken only for narrow views, whose sums never leave the signed range, so each coordinate
// is an affine function of i and j and its integer part is lowest and highest at two
// corners of the tile, the same two for every tile of the view. From those corners:
// - a tile wholly outside the picture (its X all below 0 or all past 319, or its Y so) is 0;
// - any other tile reads its table at X0, Y0: the lowest X and Y, held where the spans stay
//   inside the picture (X0 at most 304, Y0 at most 200 less the table's rows). Every texel
//   of the tile that is inside the picture then lies in the table.
// - a tile wholly inside takes its 64 bytes as they come; a tile across the picture's edge
//   masks its pixels outside to 0, whatever byte their index found.
// Nothing is read outside the picture, and no copy of it is kept, so a picture changed in
// place between two frames is drawn as it stands.
#include <cstdint>
#include <cstring>

#include "frame/engine_math.h"
#include "frame/fast_kernels.h"
#include "frame/frame.h"

namespace {

constexpr int tile = 8;
constexpr int tiles_across = window_columns / tile;  // 25
constexpr int tiles_down = window_rows / tile;       // 25
static_assert(tiles_across * tile == window_columns && tiles_down * tile == window_rows);

// What every tile of a view shares.
struct TileView {
  std::uint32_t sinas, cosas, xc, yc;
  // The offsets, from a tile's first pixel, of the sums at its lowest and highest corners.
  std::uint32_t low_x, high_x, low_y, high_y;
  int rows;  // of the table: 8 or 16
};

// |step| * 7 in 16.16, exactly.
std::int64_t reach_of(const FixedSteps& st) {
  const std::int64_t c = st.cosas < 0 ? -st.cosas : st.cosas;
  const std::int64_t s = st.sinas < 0 ? -st.sinas : st.sinas;
  return 7 * (c + s);
}

TileView tile_view(const FixedSteps& st) {
  const auto s = static_cast<std::int32_t>(st.sinas), c = static_cast<std::int32_t>(st.cosas);
  const auto lo = [](std::int32_t v) { return v < 0 ? v : 0; };
  const auto hi = [](std::int32_t v) { return v > 0 ? v : 0; };
  // x moves by sinas down the tile and cosas along it, y by cosas down and -sinas along.
  const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  return {u(s),
          u(c),
          static_cast<std::uint32_t>(st.xc),
          static_cast<std::uint32_t>(st.yc),
          u(lo(7 * s) + lo(7 * c)),
          u(hi(7 * s) + hi(7 * c)),
          u(lo(7 * c) + lo(-7 * s)),
          u(hi(7 * c) + hi(-7 * s)),
          reach_of(st) < 7 * 65536 ? 8 : 16};
}

// A tile's place against the picture, and its table's corner.
enum class TileKind { outside, inside, edge };

struct TilePlace {
  TileKind kind;
  int x0, y0;
};

inline int integer_part(std::uint32_t sum) { return static_cast<std::int32_t>(sum) >> 16; }

inline TilePlace place_tile(const TileView& v, std::uint32_t bx, std::uint32_t by) {
  const int x_low = integer_part(bx + v.low_x), x_high = integer_part(bx + v.high_x);
  const int y_low = integer_part(by + v.low_y), y_high = integer_part(by + v.high_y);
  if (x_high < 0 || x_low >= screen_width || y_high < 0 || y_low >= screen_height) return {TileKind::outside, 0, 0};
  const bool inside = x_low >= 0 && x_high < screen_width && y_low >= 0 && y_high < screen_height;
  const int last_x0 = screen_width - 16, last_y0 = screen_height - v.rows;
  const int x0 = x_low < 0 ? 0 : x_low > last_x0 ? last_x0 : x_low;
  const int y0 = y_low < 0 ? 0 : y_low > last_y0 ? last_y0 : y_low;
  return {inside ? TileKind::inside : TileKind::edge, x0, y0};
}

// Pixel (i, j)'s index into its tile's table from its sums less the table's corner: for a
// texel inside the picture both differences are below sixteen texels, and whatever lies
// below them is dropped; other pixels find some byte of the table, which is then masked.
inline unsigned table_index(std::uint32_t vx, std::uint32_t vy) { return ((vy >> 12) & 0xF0) | ((vx >> 16) & 0x0F); }

inline bool texel_inside(std::uint32_t x, std::uint32_t y) {
  return (x >> 16) < static_cast<std::uint32_t>(screen_width) && (y >> 16) < static_cast<std::uint32_t>(screen_height);
}

}  // namespace

bool fixed_tiles_fit(const FixedSteps& st) { return !st.wide && reach_of(st) < 15 * 65536; }

void draw_fixed_tiles_portable(const FixedSteps& st) {
  const TileView v = tile_view(st);
  const std::uint8_t* const tex = texture;
  for (int ti = 0; ti < tiles_down; ++ti) {
    const std::uint32_t i0 = static_cast<std::uint32_t>(ti * tile);
    for (int tj = 0; tj < tiles_across; ++tj) {
      const std::uint32_t j0 = static_cast<std::uint32_t>(tj * tile);
      const std::uint32_t bx = v.xc + i0 * v.sinas + j0 * v.cosas;
      const std::uint32_t by = v.yc + i0 * v.cosas - j0 * v.sinas;
      const TilePlace p = place_tile(v, bx, by);
      std::uint8_t* const dest = composite + i0 * screen_width + window_left + j0;
      if (p.kind == TileKind::outside) {
        for (int i = 0; i < tile; ++i) std::memset(dest + i * screen_width, 0, tile);
        continue;
      }
      std::uint8_t table[256];
      for (int r = 0; r < v.rows; ++r) std::memcpy(table + 16 * r, tex + (p.y0 + r) * screen_width + p.x0, 16);
      const std::uint32_t corner_x = static_cast<std::uint32_t>(p.x0) << 16;
      const std::uint32_t corner_y = static_cast<std::uint32_t>(p.y0) << 16;
      for (std::uint32_t i = 0; i < tile; ++i)
        for (std::uint32_t j = 0; j < tile; ++j) {
          const std::uint32_t x = bx + i * v.sinas + j * v.cosas;
          const std::uint32_t y = by + i * v.cosas - j * v.sinas;
          // The index stays below the table's rows times sixteen for an inside texel only;
          // the others are masked, so the lookup is held inside the table.
          const std::uint8_t texel = table[table_index(x - corner_x, y - corner_y) & (16 * v.rows - 1)];
          dest[i * screen_width + j] = p.kind == TileKind::inside || texel_inside(x, y) ? texel : 0;
        }
    }
  }
}

// The per-pixel engines' blocks.

BlockCorners block_corners(float cosas, float sinas) {
  // X = dx cosas - dy sinas + centre and Y = dx sinas + dy cosas + centre, rounded: position
  // 8i + k is row i, column k of the block.
  const auto at = [](bool last_row, bool last_column) { return (last_row ? 56 : 0) + (last_column ? 7 : 0); };
  const bool cos_up = cosas > 0, cos_down = cosas<0, sin_up = sinas> 0, sin_down = sinas < 0;
  return {at(sin_up, cos_down), at(sin_down, cos_up), at(cos_down, sin_down), at(cos_up, sin_up)};
}

namespace {

// A block wholly inside the picture: the table that holds its texels, or rows 0 where they
// spread wider than sixteen columns or rows. The corner (an offset in the picture) is the
// lowest X and Y, held where sixteen columns and the table's rows stay inside the picture;
// most blocks at scales up to about 1 read eight rows or fewer, which one permute holds.
struct BlockTable {
  int corner, rows;
};

inline BlockTable block_table(const std::uint16_t* offset, const BlockCorners& corners) {
  const auto x_of = [](int at) { return at % screen_width; };
  const auto y_of = [](int at) { return at / screen_width; };
  const int x_low = x_of(offset[corners.x_low]), x_high = x_of(offset[corners.x_high]);
  const int y_low = y_of(offset[corners.y_low]), y_high = y_of(offset[corners.y_high]);
  if (x_high - x_low >= 16 || y_high - y_low >= 16) return {0, 0};
  const int x0 = x_low > screen_width - 16 ? screen_width - 16 : x_low;
  const int y0 = y_low > screen_height - 16 ? screen_height - 16 : y_low;
  return {y0 * screen_width + x0, y_high - y0 < 8 ? 8 : 16};
}

// 16 (Y - Y0) + (X - X0) from an offset less the table's corner, 320 (Y - Y0) + (X - X0) with
// both differences below 16: 205 / 2^16 is 1/320 within a part in 1,000, which keeps the
// quotient exact there. In 16 bits, as the byte permutes' form takes it.
inline unsigned block_index_of(std::uint16_t d) {
  const unsigned dy = (unsigned{d} * 205u) >> 16;
  return (d - dy * (screen_width - 16)) & 0xFF;
}

// Bit k of bits as byte k of the result, 0xFF where it is set: the byte copied to every
// byte, each keeping its own bit, which adding 0x7F carries to its top bit.
inline std::uint64_t byte_mask(std::uint8_t bits) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  const std::uint64_t own = (bits * ones) & 0x8040201008040201;
  return (((own + 0x7F * ones) >> 7) & ones) * 0xFF;
}

}  // namespace

void fetch_blocks_portable(std::uint8_t* dest, const std::uint8_t* tex, const PixelBlocks& blocks,
                           const BlockCorners& corners) {
  for (int t = 0; t < tiles_across; ++t, dest += tile) {
    const std::uint16_t* const offset = blocks.offset[t];
    std::uint64_t inside;
    std::memcpy(&inside, blocks.inside[t], 8);
    std::uint8_t texels[64] = {};
    const BlockTable table = inside == ~std::uint64_t{0} ? block_table(offset, corners) : BlockTable{0, 0};
    if (table.rows != 0) {
      std::uint8_t rows[256];
      for (int r = 0; r < table.rows; ++r) std::memcpy(rows + 16 * r, tex + table.corner + r * screen_width, 16);
      for (int p = 0; p < 64; ++p) {
        const auto d = static_cast<std::uint16_t>(offset[p] - table.corner);
        texels[p] = rows[block_index_of(d) & (16 * table.rows - 1)];
      }
    } else {
      for (int p = 0; p < 64; ++p)
        texels[p] = static_cast<std::uint8_t>(tex[offset[p]] & (byte_mask(blocks.inside[t][p / 8]) >> (8 * (p % 8))));
    }
    for (int i = 0; i < tile; ++i) std::memcpy(dest + i * screen_width, texels + 8 * i, 8);
  }
}

#if TWIRL_AVX2_KERNELS

// GCC 12's AVX-512 intrinsics leave the unused parts of some results undefined on purpose,
// and its warning takes that for a fault once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

// The 64 pixels of a tile are four vectors of sixteen 32-bit sums, packed to bytes by two
// rounds of unsigned saturating packs, which interleave their sources within each 128-bit
// lane: byte 16k + 4q + r of the result comes from vector q, lane 4k + r. So vector q, lane
// L holds the tile's pixel 16 (L / 4) + 4q + L % 4, and the packed bytes are the tile's rows
// in order, eight bytes each.
struct TileLanes {
  __m512i x[4], y[4];  // the sums' offsets from the tile's first pixel
};

TWIRL_AVX512 inline TileLanes tile_lanes(const TileView& v) {
  TileLanes t;
  for (int q = 0; q < 4; ++q) {
    alignas(64) std::uint32_t ox[16], oy[16];
    for (int lane = 0; lane < 16; ++lane) {
      const int p = 16 * (lane / 4) + 4 * q + lane % 4;
      const auto i = static_cast<std::uint32_t>(p / tile), j = static_cast<std::uint32_t>(p % tile);
      ox[lane] = i * v.sinas + j * v.cosas;
      oy[lane] = i * v.cosas - j * v.sinas;
    }
    t.x[q] = _mm512_load_si512(ox);
    t.y[q] = _mm512_load_si512(oy);
  }
  return t;
}

TWIRL_AVX512 inline __m512i pack_bytes(const __m512i (&v)[4]) {
  return _mm512_packus_epi16(_mm512_packus_epi32(v[0], v[1]), _mm512_packus_epi32(v[2], v[3]));
}

// The table's rows, four to a vector, sixteen bytes each.
TWIRL_AVX512 inline __m512i four_rows(const std::uint8_t* at) {
  const auto row = [&](int r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + r * screen_width)); };
  __m512i t = _mm512_castsi128_si512(row(0));
  t = _mm512_inserti32x4(t, row(1), 1);
  t = _mm512_inserti32x4(t, row(2), 2);
  return _mm512_inserti32x4(t, row(3), 3);
}

TWIRL_AVX512 inline void store_tile(std::uint8_t* dest, __m512i bytes) {
  const __m128i r01 = _mm512_castsi512_si128(bytes);
  const __m128i r23 = _mm512_extracti32x4_epi32(bytes, 1);
  const __m128i r45 = _mm512_extracti32x4_epi32(bytes, 2);
  const __m128i r67 = _mm512_extracti32x4_epi32(bytes, 3);
  // The high half through the single-precision form, which takes any address (the double
  // form wants eight-byte alignment).
  const auto put = [&](int row, __m128i two) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + row * screen_width), two);
    _mm_storeh_pi(reinterpret_cast<__m64*>(dest + (row + 1) * screen_width), _mm_castsi128_ps(two));
  };
  put(0, r01);
  put(2, r23);
  put(4, r45);
  put(6, r67);
}

template <int rows>
TWIRL_AVX512 void draw_tiles_avx512(const TileView& v) {
  const TileLanes lanes = tile_lanes(v);
  const std::uint8_t* const tex = texture;
  const __m512i high_nibble = _mm512_set1_epi32(0xF0);
  const __m512i width = _mm512_set1_epi32(screen_width), height = _mm512_set1_epi32(screen_height);
  for (int ti = 0; ti < tiles_down; ++ti) {
    const std::uint32_t i0 = static_cast<std::uint32_t>(ti * tile);
    std::uint32_t bx = v.xc + i0 * v.sinas, by = v.yc + i0 * v.cosas;
    std::uint8_t* dest = composite + i0 * screen_width + window_left;
    for (int tj = 0; tj < tiles_across; ++tj, bx += tile * v.cosas, by -= tile * v.sinas, dest += tile) {
      const TilePlace p = place_tile(v, bx, by);
      if (p.kind == TileKind::outside) {
        store_tile(dest, _mm512_setzero_si512());
        continue;
      }
      // The indices: the sums less the table's corner, as table_index forms them.
      const __m512i vx = _mm512_set1_epi32(static_cast<int>(bx - (static_cast<std::uint32_t>(p.x0) << 16)));
      const __m512i vy = _mm512_set1_epi32(static_cast<int>(by - (static_cast<std::uint32_t>(p.y0) << 16)));
      __m512i index[4];
      for (int q = 0; q < 4; ++q) {
        const __m512i x = _mm512_srli_epi32(_mm512_add_epi32(vx, lanes.x[q]), 16);
        const __m512i y = _mm512_srli_epi32(_mm512_add_epi32(vy, lanes.y[q]), 12);
        // (y & 0xF0) | (x & 0x0F), bit by bit: from y where the mask is set, else from x.
        index[q] = _mm512_ternarylogic_epi32(high_nibble, y, x, 0xCA);
      }
      const __m512i at = pack_bytes(index);
      const std::uint8_t* const corner = tex + p.y0 * screen_width + p.x0;
      __m512i texels = _mm512_permutex2var_epi8(four_rows(corner), at, four_rows(corner + 4 * screen_width));
      if constexpr (rows == 16) {
        const __m512i lower =
            _mm512_permutex2var_epi8(four_rows(corner + 8 * screen_width), at, four_rows(corner + 12 * screen_width));
        texels = _mm512_mask_blend_epi8(_mm512_movepi8_mask(at), texels, lower);
      }
      if (p.kind == TileKind::edge) {
        // Each pixel inside or not, packed to bytes in the indices' order.
        const __m512i bx_all = _mm512_set1_epi32(static_cast<int>(bx));
        const __m512i by_all = _mm512_set1_epi32(static_cast<int>(by));
        __m512i in[4];
        for (int q = 0; q < 4; ++q) {
          const __m512i x = _mm512_srli_epi32(_mm512_add_epi32(bx_all, lanes.x[q]), 16);
          const __m512i y = _mm512_srli_epi32(_mm512_add_epi32(by_all, lanes.y[q]), 16);
          const __mmask16 m = _mm512_cmplt_epu32_mask(x, width) & _mm512_cmplt_epu32_mask(y, height);
          in[q] = _mm512_maskz_set1_epi32(m, 1);
        }
        texels = _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(pack_bytes(in), pack_bytes(in)), texels);
      }
      store_tile(dest, texels);
    }
  }
}

// block_index_of for 32 pixels, as bytes.
TWIRL_AVX512 inline __m256i block_index(__m512i d) {
  const __m512i dy = _mm512_mulhi_epu16(d, _mm512_set1_epi16(205));
  return _mm512_cvtepi16_epi8(_mm512_sub_epi16(d, _mm512_mullo_epi16(dy, _mm512_set1_epi16(screen_width - 16))));
}

}  // namespace

TWIRL_AVX512 void fetch_blocks_avx512(std::uint8_t* dest, const std::uint8_t* tex, const PixelBlocks& blocks,
                                      const BlockCorners& corners) {
  for (int t = 0; t < tiles_across; ++t, dest += tile) {
    const std::uint16_t* const offset = blocks.offset[t];
    std::uint64_t inside;
    std::memcpy(&inside, blocks.inside[t], 8);
    if (inside == 0) {
      store_tile(dest, _mm512_setzero_si512());
      continue;
    }
    if (inside == ~std::uint64_t{0}) {
      const BlockTable table = block_table(offset, corners);
      if (table.rows != 0) {
        const __m512i corner = _mm512_set1_epi16(static_cast<short>(table.corner));
        // Rows 0..3 of the block in the first vector, 4..7 in the second.
        const __m512i a = _mm512_sub_epi16(_mm512_load_si512(offset), corner);
        const __m512i b = _mm512_sub_epi16(_mm512_load_si512(offset + 32), corner);
        const __m512i at = _mm512_inserti64x4(_mm512_castsi256_si512(block_index(a)), block_index(b), 1);
        const std::uint8_t* const rows = tex + table.corner;
        const __m512i upper = _mm512_permutex2var_epi8(four_rows(rows), at, four_rows(rows + 4 * screen_width));
        if (table.rows == 8) {
          store_tile(dest, upper);
          continue;
        }
        const __m512i lower =
            _mm512_permutex2var_epi8(four_rows(rows + 8 * screen_width), at, four_rows(rows + 12 * screen_width));
        store_tile(dest, _mm512_mask_blend_epi8(_mm512_movepi8_mask(at), upper, lower));
        continue;
      }
    }
    // Across the picture's edge, or spread wider than a table: fetch_row's loads, row by row
    // (every offset outside is 0, a texel like any other), masked by the row's bits.
    for (int i = 0; i < tile; ++i) {
      const std::uint8_t bits = blocks.inside[t][i];
      std::uint64_t v = 0;
      if (bits != 0) {
        for (int k = 0; k < tile; ++k) v |= std::uint64_t{tex[offset[8 * i + k]]} << (8 * k);
        v &= byte_mask(bits);
      }
      std::memcpy(dest + i * screen_width, &v, 8);
    }
  }
}

void draw_fixed_tiles_avx512(const FixedSteps& st) {
  const TileView v = tile_view(st);
  if (v.rows == 8) draw_tiles_avx512<8>(v);
  else draw_tiles_avx512<16>(v);
}

#endif  // TWIRL_AVX2_KERNELS
