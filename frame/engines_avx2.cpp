// The engines' AVX2 forms, and the table of the level avx2 (kernels.h). Compiled per
// function with a target attribute, never with a global -mavx2, so that the rest of the
// program runs on any x86-64; the table is made active only after the processor check.
//
// - The 16.16 engines: eight pixels per step. Pixel k of a group is k column steps along the
//   row, the same 32-bit sums the plain stepping reaches. Near-upright views fetch a group
//   that lies on one texel row with one load and a byte shuffle; views near a quarter turn do
//   the same down the window's columns and transpose eight columns into rows; other views
//   form each group's offsets and insert its texels into a vector one by one.
// - RotateScale: eight rows step side by side, one per lane, with the very float additions
//   of the plain form, and every eight columns are turned back into rows.
// - The per-pixel engines: the sums in four doubles a vector, where a double holds them,
//   else as pairs of doubles (engine_methods.h); the aligned form is the portable loop built for
//   AVX2.
//
// Every form reads texel Y*320 + X where the plain forms read y320[Y] + X: the table holds
// exactly those offsets for as long as either program runs.
#include "frame/kernels.h"

#if TWIRL_AVX2_KERNELS

#include <cstdint>
#include <cstring>

#define TWIRL_METHODS_TARGET TWIRL_AVX2
#include "frame/engine_math.h"
#include "frame/engine_methods.h"
#include "frame/filter_wavefront.h"
#include "frame/frame.h"
#include "frame/per_pixel.h"

namespace {

// The last offset from which a four-byte load stays inside the picture.
inline constexpr int last_whole_load = 320 * 200 - 4;

// The texels at the given offsets for the lanes set in inside, 0 for the others, each in
// bits 0..7 of its lane with whatever bytes follow it in the picture above.
TWIRL_AVX2 inline __m256i gather_texels(const std::uint8_t* tex, __m256i offset, __m256i inside) {
  // A gather loads four bytes a lane. For the picture's last three texels that would reach
  // past its end, so those load the last whole word and shift their byte down. Lanes that
  // are outside load nothing and stay 0, whatever their offset.
  const __m256i base = _mm256_min_epu32(offset, _mm256_set1_epi32(last_whole_load));
  const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(offset, base), 3);
  const __m256i words =
      _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(tex), base, inside, 1);
  return _mm256_srlv_epi32(words, shift);
}

// The low byte of each of the eight lanes, in order, in the low eight bytes.
TWIRL_AVX2 inline __m128i low_bytes_128(__m256i lanes) {
  const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(lanes, pick), _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1)));
}

// The same, stored as eight bytes.
TWIRL_AVX2 inline void store_low_bytes(std::uint8_t* dest, __m256i lanes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), low_bytes_128(lanes));
}


// The 16.16 kernels share the per-pixel arithmetic: pixel k of a group of eight lies k
// column steps along the row, the same 32-bit sums the plain stepping reaches. The integer
// parts sit side by side, X in the low and Y in the high half of a lane: inside exactly when
// neither half exceeds its last texel read unsigned (a negative coordinate has an upper half
// of 0x8000 or more), and Y*320 + X is one multiply-add.
struct FixedLanes {
  __m256i along_x, along_y;  // k * cosas and -k * sinas, k = 0..7
  __m256i step_x, step_y;    // the same for k = 8
};

TWIRL_AVX2 inline FixedLanes fixed_lanes(std::uint32_t sinas, std::uint32_t cosas) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return {_mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(cosas))),
          _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(0u - sinas))),
          _mm256_set1_epi32(static_cast<int>(8u * cosas)), _mm256_set1_epi32(static_cast<int>(0u - 8u * sinas))};
}

TWIRL_AVX2 inline __m256i integer_parts(__m256i xlong, __m256i ylong) {
  return _mm256_blend_epi16(_mm256_srli_epi32(xlong, 16), ylong, 0xAA);
}

TWIRL_AVX2 inline __m256i parts_inside(__m256i parts) {
  return _mm256_cmpeq_epi32(_mm256_subs_epu16(parts, _mm256_set1_epi32((199 << 16) | 319)), _mm256_setzero_si256());
}

TWIRL_AVX2 inline __m256i parts_offset(__m256i parts) {
  return _mm256_madd_epi16(parts, _mm256_set1_epi32((320 << 16) | 1));
}

// Eight-bit masks spread to bytes: bit k of the index sets byte k to 0xFF.
struct ByteMasks {
  std::uint64_t of[256];
};

constexpr ByteMasks spread_masks() {
  ByteMasks t{};
  for (int m = 0; m < 256; ++m)
    for (int k = 0; k < 8; ++k)
      if (m >> k & 1) t.of[m] |= std::uint64_t{0xFF} << (8 * k);
  return t;
}

constexpr ByteMasks byte_masks = spread_masks();

// The texels at eight offsets, two to a 64-bit word, as the low eight bytes. Each texel is
// loaded straight into its byte of the vector, which leaves the integer side nothing but
// splitting the offset words; on this processor's kind that measured faster than gathering
// them, than shifting them together in a 64-bit register, and than storing byte by byte.
TWIRL_AVX2 inline __m128i fetch_eight(const std::uint8_t* tex, __m256i offset) {
  const __m128i lo = _mm256_castsi256_si128(offset), hi = _mm256_extracti128_si256(offset, 1);
  const auto q0 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(lo));
  const auto q1 = static_cast<std::uint64_t>(_mm_extract_epi64(lo, 1));
  const auto q2 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(hi));
  const auto q3 = static_cast<std::uint64_t>(_mm_extract_epi64(hi, 1));
  __m128i x = _mm_cvtsi32_si128(tex[static_cast<std::uint32_t>(q0)]);
  x = _mm_insert_epi8(x, tex[q0 >> 32], 1);
  x = _mm_insert_epi8(x, tex[static_cast<std::uint32_t>(q1)], 2);
  x = _mm_insert_epi8(x, tex[q1 >> 32], 3);
  x = _mm_insert_epi8(x, tex[static_cast<std::uint32_t>(q2)], 4);
  x = _mm_insert_epi8(x, tex[q2 >> 32], 5);
  x = _mm_insert_epi8(x, tex[static_cast<std::uint32_t>(q3)], 6);
  x = _mm_insert_epi8(x, tex[q3 >> 32], 7);
  return x;
}

// The texels of a group's pixels that are inside, 0 for the others: nothing is loaded for a
// group wholly outside, and a group across the picture's edge reads texel 0 for its outside
// pixels and masks them to 0.
TWIRL_AVX2 inline __m128i fetch_inside(const std::uint8_t* tex, __m256i parts, __m256i in) {
  const auto m = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(in)));
  if (m == 0) return _mm_setzero_si128();
  const __m128i texels = fetch_eight(tex, _mm256_and_si256(parts_offset(parts), in));
  return _mm_and_si128(texels, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(byte_masks.of + m)));
}

// Each of the three 16.16 kernels below stands on its own, aligned, as their loops are
// (frame/CMakeLists.txt): inlined into one, they moved with every change elsewhere in the
// file, and a view took a tenth longer or less with where they happened to land.
//
// Any view: eight pixels a step, each group's offsets formed and fetched at once, so that
// the vector arithmetic of one group runs beside the loads of the groups before it. Two rows
// go side by side, which halves the loop's own work per pixel; that shows where most groups
// are wholly outside and load nothing.
[[gnu::noinline, gnu::aligned(64)]] TWIRL_AVX2 void draw_fixed_rows(const FixedSteps& st) {
  auto [sinas, cosas, xc, yc] = fixed_words(st);
  const std::uint8_t* const tex = texture;
  const FixedLanes lanes = fixed_lanes(sinas, cosas);
  // From a pixel to the one below it.
  const __m256i down_x = _mm256_set1_epi32(static_cast<int>(sinas));
  const __m256i down_y = _mm256_set1_epi32(static_cast<int>(cosas));
  static_assert(window_rows % 2 == 0);

  for (int y = 0; y < window_rows; y += 2) {
    __m256i xlong = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(xc)), lanes.along_x);
    __m256i ylong = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(yc)), lanes.along_y);
    std::uint8_t* const dest = composite + y * screen_width + window_left;
    for (int j = 0; j < window_columns; j += 8) {
      const __m256i upper = integer_parts(xlong, ylong);
      const __m256i lower = integer_parts(_mm256_add_epi32(xlong, down_x), _mm256_add_epi32(ylong, down_y));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + j), fetch_inside(tex, upper, parts_inside(upper)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + screen_width + j),
                       fetch_inside(tex, lower, parts_inside(lower)));
      xlong = _mm256_add_epi32(xlong, lanes.step_x);
      ylong = _mm256_add_epi32(ylong, lanes.step_y);
    }
    xc += 2 * sinas;
    yc += 2 * cosas;
  }
}

// Views close to upright (or upside down) at scales below about 2: most groups of eight
// pixels lie wholly inside, on one texel row, within sixteen texels. Such a group is one
// 16-byte load and a byte shuffle by X - X0. Each row first sorts its 25 groups eight at a
// time; the others take a gather.
[[gnu::noinline, gnu::aligned(64)]] TWIRL_AVX2 void draw_fixed_runs(const FixedSteps& st) {
  auto [sinas, cosas, xc, yc] = fixed_words(st);
  const std::uint8_t* const tex = texture;
  const FixedLanes lanes = fixed_lanes(sinas, cosas);
  // Group g starts 8g column steps along: its first and last pixel, eight groups a vector.
  const __m256i eights = _mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56);
  const __m256i group_x = _mm256_mullo_epi32(eights, _mm256_set1_epi32(static_cast<int>(cosas)));
  const __m256i group_y = _mm256_mullo_epi32(eights, _mm256_set1_epi32(static_cast<int>(0u - sinas)));
  const __m256i last_x = _mm256_set1_epi32(static_cast<int>(7u * cosas));
  const __m256i last_y = _mm256_set1_epi32(static_cast<int>(0u - 7u * sinas));
  // X rises along the row when cosas >= 0, so the group's lowest X is its first pixel's,
  // else its last one's.
  const bool rising = st.cosas >= 0;
  const __m256i lowest = _mm256_set1_epi32(rising ? 0 : 7);
  // The 16-byte load must end inside the picture.
  const __m256i last_load = _mm256_set1_epi32(frame_bytes - 16);
  constexpr int groups = window_columns / 8;  // 25

  for (int y = 0; y < window_rows; ++y) {
    alignas(32) std::uint32_t base[32];
    std::uint32_t simple = 0;
    for (int q = 0; q < 4; ++q) {
      const std::uint32_t along = 64u * static_cast<std::uint32_t>(q);
      const __m256i x0 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(xc + along * cosas)), group_x);
      const __m256i y0 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(yc - along * sinas)), group_y);
      const __m256i X0 = _mm256_srli_epi32(x0, 16);
      const __m256i X7 = _mm256_srli_epi32(_mm256_add_epi32(x0, last_x), 16);
      const __m256i Y0 = _mm256_srli_epi32(y0, 16);
      const __m256i Y7 = _mm256_srli_epi32(_mm256_add_epi32(y0, last_y), 16);
      const __m256i b = _mm256_add_epi32(_mm256_mullo_epi32(Y0, _mm256_set1_epi32(screen_width)), rising ? X0 : X7);
      // The points of a group lie on a segment, so it is inside when both ends are.
      __m256i ok = _mm256_cmpgt_epi32(_mm256_set1_epi32(screen_width), _mm256_max_epu32(X0, X7));
      ok = _mm256_and_si256(ok, _mm256_cmpgt_epi32(_mm256_set1_epi32(screen_height), Y0));
      ok = _mm256_and_si256(ok, _mm256_cmpeq_epi32(Y0, Y7));
      ok = _mm256_andnot_si256(_mm256_cmpgt_epi32(b, last_load), ok);
      _mm256_store_si256(reinterpret_cast<__m256i*>(base + 8 * q), b);
      simple |= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(ok))) << (8 * q);
    }

    __m256i xlong = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(xc)), lanes.along_x);
    __m256i ylong = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(yc)), lanes.along_y);
    std::uint8_t* const dest = composite + y * screen_width + window_left;
    for (int g = 0; g < groups; ++g) {
      if (simple >> g & 1) {
        const __m256i X = _mm256_srli_epi32(xlong, 16);
        const __m256i index = _mm256_sub_epi32(X, _mm256_permutevar8x32_epi32(X, lowest));
        const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tex + base[g]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + 8 * g), _mm_shuffle_epi8(texels, low_bytes_128(index)));
      } else {
        // A group wholly outside, as most are at large scales, needs no gather. (Fetching the
        // others texel by texel, as the row form does, grows this loop and slows the views
        // drawn almost wholly in shuffled groups more than it speeds the rest.)
        const __m256i parts = integer_parts(xlong, ylong);
        const __m256i in = parts_inside(parts);
        if (_mm256_testz_si256(in, in)) std::memset(dest + 8 * g, 0, 8);
        else store_low_bytes(dest + 8 * g, gather_texels(tex, parts_offset(parts), in));
      }
      xlong = _mm256_add_epi32(xlong, lanes.step_x);
      ylong = _mm256_add_epi32(ylong, lanes.step_y);
    }
    xc += sinas;
    yc += cosas;
  }
}

// Views close to a quarter turn: down a window column the texture point moves along one
// texel row, so the run form applies to columns instead. Eight pixels of a column are one
// 16-byte load and a byte shuffle; eight columns side by side make an 8x8 block, which is
// transposed in registers into eight rows of the window. A group on two texel rows takes a
// load from each; a group across the picture's edge takes a gather (fetched texel by texel,
// as the row form does, the block's loop grows and every steep view runs slower), and a
// group wholly outside stores 0.
[[gnu::noinline, gnu::aligned(64)]] TWIRL_AVX2 void draw_fixed_columns(const FixedSteps& st) {
  const auto [sinas, cosas, xc, yc] = fixed_words(st);
  const std::uint8_t* const tex = texture;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Pixel k of a column group lies k rows down, column c of a block c columns along.
  const __m256i down_x = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(sinas)));
  const __m256i down_y = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(cosas)));
  const __m256i along_x = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(cosas)));
  const __m256i along_y = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(0u - sinas)));
  const __m256i last_x = _mm256_set1_epi32(static_cast<int>(7u * sinas));
  const __m256i last_y = _mm256_set1_epi32(static_cast<int>(7u * cosas));
  const __m256i column_x = _mm256_set1_epi32(static_cast<int>(cosas));
  const __m256i column_y = _mm256_set1_epi32(static_cast<int>(0u - sinas));
  // X rises down a column when sinas >= 0, so a group's lowest X is its first pixel's,
  // else its last one's.
  const bool rising = st.sinas >= 0;
  const __m256i lowest = _mm256_set1_epi32(rising ? 0 : 7);
  const __m256i last_load = _mm256_set1_epi32(frame_bytes - 16);

  for (int i0 = 0; i0 < window_rows; i0 += 8) {
    const std::uint32_t xrow = xc + static_cast<std::uint32_t>(i0) * sinas;
    const std::uint32_t yrow = yc + static_cast<std::uint32_t>(i0) * cosas;
    std::uint8_t* const dest = composite + i0 * screen_width + window_left;
    for (int j0 = 0; j0 < window_columns; j0 += 8) {
      const std::uint32_t xb = xrow + static_cast<std::uint32_t>(j0) * cosas;
      const std::uint32_t yb = yrow - static_cast<std::uint32_t>(j0) * sinas;
      // The block's eight groups at once: their first and last pixels.
      const __m256i x0 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(xb)), along_x);
      const __m256i y0 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(yb)), along_y);
      const __m256i X0 = _mm256_srli_epi32(x0, 16);
      const __m256i X7 = _mm256_srli_epi32(_mm256_add_epi32(x0, last_x), 16);
      const __m256i Y0 = _mm256_srli_epi32(y0, 16);
      const __m256i Y7 = _mm256_srli_epi32(_mm256_add_epi32(y0, last_y), 16);
      const __m256i b = _mm256_add_epi32(_mm256_mullo_epi32(Y0, _mm256_set1_epi32(screen_width)), rising ? X0 : X7);
      // The points of a group lie on a segment, so it is inside when both ends are. Y moves
      // less than a texel down a group, so a group not on one texel row spans two, Y0's and
      // Y7's, each one load.
      const __m256i b7 =
          _mm256_add_epi32(b, _mm256_mullo_epi32(_mm256_sub_epi32(Y7, Y0), _mm256_set1_epi32(screen_width)));
      __m256i ok = _mm256_cmpgt_epi32(_mm256_set1_epi32(screen_width), _mm256_max_epu32(X0, X7));
      ok = _mm256_and_si256(ok, _mm256_cmpgt_epi32(_mm256_set1_epi32(screen_height), _mm256_max_epu32(Y0, Y7)));
      ok = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_max_epu32(b, b7), last_load), ok);
      const __m256i one_row = _mm256_cmpeq_epi32(Y0, Y7);
      alignas(32) std::uint32_t base[8], base7[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(base), b);
      _mm256_store_si256(reinterpret_cast<__m256i*>(base7), b7);
      const unsigned fetched = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(ok)));
      const unsigned simple = fetched & static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(one_row)));

      __m256i xlong = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(xb)), down_x);
      __m256i ylong = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(yb)), down_y);
      __m128i g[8];
      for (int c = 0; c < 8; ++c) {
        if (simple >> c & 1) {
          const __m256i X = _mm256_srli_epi32(xlong, 16);
          const __m256i index = _mm256_sub_epi32(X, _mm256_permutevar8x32_epi32(X, lowest));
          const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tex + base[c]));
          g[c] = _mm_shuffle_epi8(texels, low_bytes_128(index));
        } else if (fetched >> c & 1) {
          const __m256i X = _mm256_srli_epi32(xlong, 16);
          const __m256i Y = _mm256_srli_epi32(ylong, 16);
          const __m128i index = low_bytes_128(_mm256_sub_epi32(X, _mm256_permutevar8x32_epi32(X, lowest)));
          const __m128i later =
              low_bytes_128(_mm256_cmpeq_epi32(Y, _mm256_permutevar8x32_epi32(Y, _mm256_set1_epi32(7))));
          const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tex + base[c]));
          const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tex + base7[c]));
          g[c] = _mm_blendv_epi8(_mm_shuffle_epi8(first, index), _mm_shuffle_epi8(last, index), later);
        } else {
          const __m256i parts = integer_parts(xlong, ylong);
          const __m256i in = parts_inside(parts);
          g[c] = _mm256_testz_si256(in, in) ? _mm_setzero_si128()
                                            : low_bytes_128(gather_texels(tex, parts_offset(parts), in));
        }
        xlong = _mm256_add_epi32(xlong, column_x);
        ylong = _mm256_add_epi32(ylong, column_y);
      }

      // g[c] holds column c's eight rows; interleave bytes, then words, then double words,
      // and each register ends holding two rows of the block.
      const __m128i t0 = _mm_unpacklo_epi8(g[0], g[1]), t1 = _mm_unpacklo_epi8(g[2], g[3]);
      const __m128i t2 = _mm_unpacklo_epi8(g[4], g[5]), t3 = _mm_unpacklo_epi8(g[6], g[7]);
      const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
      const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
      const __m128i rows[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                               _mm_unpackhi_epi32(u1, u3)};
      for (int r = 0; r < 4; ++r) {
        std::uint8_t* const out = dest + 2 * r * screen_width + j0;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), rows[r]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + screen_width), _mm_unpackhi_epi64(rows[r], rows[r]));
      }
    }
  }
}


// The same loop, which the compiler turns into AVX2 code here (hence always inlined).
template <bool rounded>
TWIRL_AVX2 void draw_aligned_avx2(const PerPixelView& v) {
  aligned_frame<rounded>(v);
}


// Eight rows' texel offsets and bounds from their float coordinates, as RotateScale and
// MathematicalRotateScale take them: inside when 0 <= t < 320 and 0 <= t < 200 (false for
// a NaN), then truncated; only inside lanes are ever used.
TWIRL_AVX2 inline __m256i texels_at(const std::uint8_t* tex, __m256 tx, __m256 ty) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 in_x =
      _mm256_and_ps(_mm256_cmp_ps(tx, zero, _CMP_GE_OQ), _mm256_cmp_ps(tx, _mm256_set1_ps(320.0f), _CMP_LT_OQ));
  const __m256 in_y =
      _mm256_and_ps(_mm256_cmp_ps(ty, zero, _CMP_GE_OQ), _mm256_cmp_ps(ty, _mm256_set1_ps(200.0f), _CMP_LT_OQ));
  const __m256i inside = _mm256_castps_si256(_mm256_and_ps(in_x, in_y));
  const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(ty), _mm256_set1_epi32(screen_width)),
                                          _mm256_cvttps_epi32(tx));
  return gather_texels(tex, offset, inside);
}

// ExactSum's operations (engine_methods.h), four doubles a vector.
struct Avx2Doubles {
  using D = __m256d;
  TWIRL_AVX2 static D add(D a, D b) { return _mm256_add_pd(a, b); }
  TWIRL_AVX2 static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
  // hi toward zero when lo points the other way (one step down in magnitude), then odd.
  TWIRL_AVX2 static D to_odd(D hi, D lo) {
    const __m256i bits = _mm256_castpd_si256(hi);
    const __m256i inexact = _mm256_castpd_si256(_mm256_cmp_pd(lo, _mm256_setzero_pd(), _CMP_NEQ_OQ));
    const __m256i opposite =
        _mm256_cmpgt_epi64(_mm256_setzero_si256(), _mm256_xor_si256(bits, _mm256_castpd_si256(lo)));
    const __m256i toward_zero = _mm256_add_epi64(bits, _mm256_and_si256(opposite, inexact));
    return _mm256_castsi256_pd(_mm256_or_si256(toward_zero, _mm256_and_si256(inexact, _mm256_set1_epi64x(1))));
  }
};

using ExactSum = methods::ExactSum<Avx2Doubles>;

// One coordinate of four pixels, p + q + k, as the float the engine rounds it to: the
// nearest float, or first the nearest whole number (ties to even) where the engine takes that.
template <bool rounded, bool pairs>
TWIRL_AVX2 inline __m128 coordinate(__m256d p, __m256d q, __m256d k) {
  __m256d v = pairs ? ExactSum::sum(p, q, k) : _mm256_add_pd(_mm256_add_pd(p, q), k);
  if constexpr (rounded) v = _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm256_cvtpd_ps(v);
}

// MathematicalRotateScale (rounded = false: each coordinate rounded to float, then
// truncated) and PipelinedFloatingRotateScale (rounded = true: rounded to the nearest
// whole number, ties to even), for views per_pixel_view finds doubles (pairs = false) or
// integers (pairs = true: every value below 2^62 u).
template <bool rounded, bool pairs>
TWIRL_AVX2 void draw_per_pixel_avx2(float cosas, float sinas, float centre_x, float centre_y) {
  // The products with the column offset, exact, once per call.
  alignas(32) double x_cos[window_columns];
  alignas(32) double x_sin[window_columns];
  column_products(cosas, sinas, x_cos, x_sin, window_columns);
  const std::uint8_t* const tex = texture;
  const __m256d cx = _mm256_set1_pd(centre_x);
  const __m256d cy = _mm256_set1_pd(centre_y);

  for (int y = 0; y < window_rows; ++y) {
    const double dy = y - 100;
    // Negated (exactly) so that tx, like ty, is a sum of three.
    const __m256d minus_y_sin = _mm256_set1_pd(-(dy * static_cast<double>(sinas)));
    const __m256d y_cos = _mm256_set1_pd(dy * static_cast<double>(cosas));
    std::uint8_t* const dest = composite + y * screen_width + window_left;
    for (int j = 0; j < window_columns; j += 8) {
      // tx = (dx*cosas - dy*sinas) + 160 and ty = (dx*sinas + dy*cosas) + 100.
      const __m128 tx_lo = coordinate<rounded, pairs>(_mm256_load_pd(x_cos + j), minus_y_sin, cx);
      const __m128 tx_hi = coordinate<rounded, pairs>(_mm256_load_pd(x_cos + j + 4), minus_y_sin, cx);
      const __m128 ty_lo = coordinate<rounded, pairs>(_mm256_load_pd(x_sin + j), y_cos, cy);
      const __m128 ty_hi = coordinate<rounded, pairs>(_mm256_load_pd(x_sin + j + 4), y_cos, cy);
      // A whole number held as float compares and truncates as the extended one does: a
      // value of 320 or more stays so when rounded to float, and one below it is exact.
      store_low_bytes(dest + j, texels_at(tex, _mm256_set_m128(tx_hi, tx_lo), _mm256_set_m128(ty_hi, ty_lo)));
    }
  }
}

// RotateRows' operations (engine_methods.h), eight rows side by side.
struct Avx2Rows {
  using F = __m256;
  using Column = __m256i;  // each lane's texel in its low byte
  static constexpr int lanes = 8;
  TWIRL_AVX2 static F load(const float* p) { return _mm256_load_ps(p); }
  TWIRL_AVX2 static F splat(float x) { return _mm256_set1_ps(x); }
  TWIRL_AVX2 static F add(F a, F b) { return _mm256_add_ps(a, b); }
  TWIRL_AVX2 static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  TWIRL_AVX2 static Column column(const std::uint8_t* tex, F tx, F ty) {
    return _mm256_and_si256(texels_at(tex, tx, ty), _mm256_set1_epi32(0xFF));
  }
  TWIRL_AVX2 static void store_block(std::uint8_t* at, const std::uint8_t*, const Column (&column)[8]) {
    // Four columns to a lane's four bytes, then two of those to a row's eight.
    const __m256i first =
        _mm256_or_si256(_mm256_or_si256(column[0], _mm256_slli_epi32(column[1], 8)),
                        _mm256_or_si256(_mm256_slli_epi32(column[2], 16), _mm256_slli_epi32(column[3], 24)));
    const __m256i second =
        _mm256_or_si256(_mm256_or_si256(column[4], _mm256_slli_epi32(column[5], 8)),
                        _mm256_or_si256(_mm256_slli_epi32(column[6], 16), _mm256_slli_epi32(column[7], 24)));
    const __m256i rows_0145 = _mm256_unpacklo_epi32(first, second);
    const __m256i rows_2367 = _mm256_unpackhi_epi32(first, second);
    const __m128i r01 = _mm256_castsi256_si128(rows_0145);
    const __m128i r45 = _mm256_extracti128_si256(rows_0145, 1);
    const __m128i r23 = _mm256_castsi256_si128(rows_2367);
    const __m128i r67 = _mm256_extracti128_si256(rows_2367, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 0 * screen_width), r01);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 1 * screen_width), _mm_unpackhi_epi64(r01, r01));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 2 * screen_width), r23);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 3 * screen_width), _mm_unpackhi_epi64(r23, r23));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 4 * screen_width), r45);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 5 * screen_width), _mm_unpackhi_epi64(r45, r45));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 6 * screen_width), r67);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 7 * screen_width), _mm_unpackhi_epi64(r67, r67));
  }
};

// The per-pixel kernels as the table takes them, from a view.
template <bool rounded, bool pairs>
void per_pixel_avx2(const PerPixelView& v) {
  draw_per_pixel_avx2<rounded, pairs>(v.cosas, v.sinas, v.centre_x, v.centre_y);
}

}  // namespace

// Both 16.16 engines once their steps are known and narrow. The run form pays when its
// groups are mostly simple: X moves at most fifteen texels in seven steps (which it also
// needs) and Y crosses a texel row in at most one group of four. The column form asks the
// same of the steps down a column.
TWIRL_AVX2 void draw_fixed_avx2(const FixedSteps& st) {
  const std::int64_t across = st.cosas < 0 ? -st.cosas : st.cosas;
  const std::int64_t down = st.sinas < 0 ? -st.sinas : st.sinas;
  if (7 * across <= 15 * 65536 && 32 * down <= 65536) draw_fixed_runs(st);
  else if (7 * down <= 15 * 65536 && 32 * across <= 65536) draw_fixed_columns(st);
  else draw_fixed_rows(st);
}

TWIRL_AVX2 void draw_rotate_avx2(const FloatSteps& st) { methods::RotateRows<Avx2Rows>::draw(st); }

constinit const FrameKernels avx2_kernels = {
    SimdLevel::avx2,
    {nullptr, nullptr},
    {draw_fixed_avx2, "avx2"},
    {nullptr, nullptr},
    {draw_rotate_avx2, "avx2"},
    {per_pixel_avx2<false, false>, per_pixel_avx2<true, false>, "avx2"},
    {draw_aligned_avx2<false>, draw_aligned_avx2<true>, "avx2 aligned"},
    {per_pixel_avx2<false, true>, per_pixel_avx2<true, true>, "avx2 pairs"},
    {bilinear_wavefront_avx2, "avx2"},
    {trilinear_wavefront_avx2, "avx2"},
    {hyperlinear_wavefront_avx2, 32, "avx2"},
};

#endif  // TWIRL_AVX2_KERNELS
