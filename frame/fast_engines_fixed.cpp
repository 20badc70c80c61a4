// The 16.16 engines' faster form (FastRotateScale here, PipelinedFixedRotateScale in
// fast_engines_pipelined.cpp): eight pixels per step. Pixel k of a group is k column steps
// along the row, the same 32-bit sums the plain stepping reaches. Near-upright views fetch a
// group that lies on one texel row with one load and a byte shuffle; views near a quarter
// turn do the same down the window's columns and transpose eight columns into rows; other
// views form each group's offsets and insert its texels into a vector one by one. A wide
// view (|scale| above 230 or so) goes to the plain 64-bit stepping.
//
// Every form reads texel Y*320 + X where the plain forms read y320[Y] + X: the table holds
// exactly those offsets for as long as either program runs.
#include <cstdint>
#include <cstring>
#include <limits>

#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/fast_kernels.h"
#include "frame/fast_paths.h"
#include "frame/frame.h"
#include "frame/span_tiles.h"

namespace {

#if TWIRL_AVX2_KERNELS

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

// Any view: eight pixels a step, each group's offsets formed and fetched at once, so that
// the vector arithmetic of one group runs beside the loads of the groups before it. Two rows
// go side by side, which halves the loop's own work per pixel; that shows where most groups
// are wholly outside and load nothing.
TWIRL_AVX2 void draw_fixed_rows(const FixedSteps& st) {
  const auto sinas = static_cast<std::uint32_t>(st.sinas);
  const auto cosas = static_cast<std::uint32_t>(st.cosas);
  auto xc = static_cast<std::uint32_t>(st.xc);
  auto yc = static_cast<std::uint32_t>(st.yc);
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
TWIRL_AVX2 void draw_fixed_runs(const FixedSteps& st) {
  const auto sinas = static_cast<std::uint32_t>(st.sinas);
  const auto cosas = static_cast<std::uint32_t>(st.cosas);
  auto xc = static_cast<std::uint32_t>(st.xc);
  auto yc = static_cast<std::uint32_t>(st.yc);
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
TWIRL_AVX2 void draw_fixed_columns(const FixedSteps& st) {
  const auto sinas = static_cast<std::uint32_t>(st.sinas);
  const auto cosas = static_cast<std::uint32_t>(st.cosas);
  const auto xc = static_cast<std::uint32_t>(st.xc);
  const auto yc = static_cast<std::uint32_t>(st.yc);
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

#endif  // TWIRL_AVX2_KERNELS

}  // namespace

namespace {

// The form a narrow view takes at the level in force, best first.
enum class FixedForm { avx512_tiles, portable_tiles, avx2, wasm, reference };

FixedForm choose_fixed(const FixedSteps& st, SpanPlan* plan = nullptr) {
  if (st.wide) return FixedForm::reference;
  const bool tiles = portable_tiles_forced() || (TWIRL_AVX2_KERNELS && simd_level() >= SimdLevel::avx512);
  SpanPlan own;
  if (tiles && plan_span_tiles(st, plan != nullptr ? *plan : own))
    return portable_tiles_forced() ? FixedForm::portable_tiles : FixedForm::avx512_tiles;
  if (TWIRL_AVX2_KERNELS && simd_paths_active()) return FixedForm::avx2;
  if (TWIRL_WASM_KERNELS && simd_paths_active()) return FixedForm::wasm;
  return FixedForm::reference;
}

}  // namespace

bool draw_fixed_fast(const FixedSteps& st) {
  SpanPlan plan;
  switch (choose_fixed(st, &plan)) {
#if TWIRL_AVX2_KERNELS
    case FixedForm::avx512_tiles: draw_span_tiles_avx512(plan); return true;
    case FixedForm::avx2: draw_fixed_avx2(st); return true;
#elif TWIRL_WASM_KERNELS
    case FixedForm::wasm: draw_fixed_wasm(st); return true;
#endif
    case FixedForm::portable_tiles: draw_span_tiles_portable(plan); return true;
    default: return false;
  }
}

const char* fixed_form(const FixedSteps& st) {
  switch (choose_fixed(st)) {
    case FixedForm::avx512_tiles: return "avx512 tiles";
    case FixedForm::portable_tiles: return "portable tiles";
    case FixedForm::avx2: return "avx2";
    case FixedForm::wasm: return "wasm simd";
    default: return "reference";
  }
}

namespace {

// The steps of a window of the given columns, wide where the fast forms may not draw it:
// they hold the sums as the true values of the plain stepping, which they are where no
// pixel's sum, one column past the window's last included, leaves the signed range; the
// plain stepping's 32-bit words wrap otherwise.
FixedSteps window_steps(std::int32_t sinas, std::int32_t cosas, std::int32_t xc, std::int32_t yc, int columns) {
  const std::int64_t s = sinas, c = cosas;
  FixedSteps st{s, c, xc, yc, false};
  for (const std::int64_t i : {0, window_rows - 1})
    for (const std::int64_t j : {0, columns}) {
      const std::int64_t x = xc + i * s + j * c, y = yc + i * c - j * s;
      constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
      constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
      if (x < low || x > high || y < low || y > high) st.wide = true;
    }
  return st;
}

// The WebAssembly SIMD form steps the 32-bit sums as they wrap, as the plain stepping does,
// so it takes every window, the wrapping ones too, and all its columns.
bool wasm_window() { return TWIRL_WASM_KERNELS && simd_paths_active() && !portable_tiles_forced(); }

}  // namespace

const char* fixed_window_form(std::int32_t sinas, std::int32_t cosas, std::int32_t xc, std::int32_t yc, int columns) {
  if (wasm_window()) return "wasm simd";
  return fixed_form(window_steps(sinas, cosas, xc, yc, columns));
}

const char* draw_fixed_window(std::int32_t sinas, std::int32_t cosas, std::int32_t xc, std::int32_t yc, int columns) {
#if TWIRL_WASM_KERNELS
  if (wasm_window()) {
    draw_fixed_wasm(FixedSteps{sinas, cosas, xc, yc, false}, columns);
    return "wasm simd";
  }
#endif
  const FixedSteps st = window_steps(sinas, cosas, xc, yc, columns);
  if (!draw_fixed_fast(st)) return nullptr;
  // Columns past the 200 the forms draw, one pixel a row.
  auto x =
      static_cast<std::uint32_t>(xc) + static_cast<std::uint32_t>(window_columns) * static_cast<std::uint32_t>(cosas);
  auto y =
      static_cast<std::uint32_t>(yc) - static_cast<std::uint32_t>(window_columns) * static_cast<std::uint32_t>(sinas);
  for (int j = window_columns; j < columns; ++j) {
    std::uint32_t xl = x, yl = y;
    for (int i = 0; i < window_rows; ++i) {
      const std::uint32_t tx = xl >> 16, ty = yl >> 16;
      composite[i * screen_width + window_left + j] =
          tx < screen_width && ty < screen_height ? texture[ty * screen_width + tx] : std::uint8_t{0};
      xl += static_cast<std::uint32_t>(sinas);
      yl += static_cast<std::uint32_t>(cosas);
    }
    x += static_cast<std::uint32_t>(cosas);
    y -= static_cast<std::uint32_t>(sinas);
  }
  return fixed_form(st);
}

void FastRotateScale_fast(float scale, float angle) {
  if (!draw_fixed_fast(fast_steps(scale, angle))) FastRotateScale(scale, angle);
}

const char* FastRotateScale_form(float scale, float angle) { return fixed_form(fast_steps(scale, angle)); }
