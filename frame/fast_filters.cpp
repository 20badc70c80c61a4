// The filters as the programs run them: the bytes of the plain forms (filters.cpp), reached
// by the kernels of the level in force (kernels.h): with AVX2 by sixteen rows at once
// (filters_avx2.cpp), with AVX-512 by 32 (filters_avx512.cpp), with WebAssembly SIMD by
// eight (filters_wasm.cpp), and in the portable form, as here, row by row with the one true
// dependency kept in a register.
//
// In bilinear and trilinear a pixel's value needs its left neighbour as just stored, and
// everything else it reads is fixed before its row starts: the row above is finished, and
// the pixel itself, its right neighbour and the row below still hold the engine's values.
// So each row begins by forming, for every pixel, the sum d of all it reads except the left
// neighbour, and a serial pass then adds that neighbour. The two roundings of the plain
// formula fold into one, since floor(floor(a / m) / n) = floor(a / (m n)):
//     bilinear   ((s >> 2) + P) >> 1 = (s + 4P) >> 3,   d = R + A + B + 4P
//     trilinear  ((s >> 3) + P) >> 1 = (s + 8P) >> 4,   d = the seven others + 8P
// and a pixel's value is (d + left) >> k. By the same identity the value k pixels on is
//     v[p+k] = (v[p-1] + d[p] + 2^k d[p+1] + ... + 2^(k n) d[p+n]) >> k (n+1)
// so within a group of four every value comes straight from the one before the group: the
// serial chain is one addition and one shift per four pixels instead of one per pixel.
//
// hyperlinear stores its value at the four diagonal neighbours. Followed store by store, a
// step reads the values of the two steps before it in its own row (above and below it the
// previous step's, diagonally the one before that), and everything else it reads was
// fixed when the row started. With c the sum of the fixed ones plus 8P, a step's value is
//     v[p] = (2 v[p-1] + 2 v[p-2] + c[p]) >> 4       (p >= 2; the first two read memory)
// and when the row is done, rows y - 1 and y + 1 each hold, from column 60 on, v[0] ..
// v[n-1] followed by v[n-2] and v[n-1], the last stores to each byte; nothing in between
// is read by anyone. The row's stores are therefore made once, after it.
//
#include <cstdint>
#include <cstring>

#include "frame/fast_paths.h"
#include "frame/filter_area.h"
#include "frame/filters.h"
#include "frame/frame.h"
#include "frame/kernels.h"

namespace {

using namespace filter_area;

// The shift of one pixel's value: 3 for bilinear, 4 for trilinear.
constexpr int bilinear_shift = 3;
constexpr int trilinear_shift = 4;

unsigned bilinear_sum(const std::uint8_t* p) {
  return unsigned{p[right]} + p[above] + p[below] + (unsigned{p[0]} << 2);
}

unsigned trilinear_sum(const std::uint8_t* p) {
  return unsigned{p[above_left]} + p[above] + p[above_right] + p[right] + p[below_left] + p[below] + p[below_right] +
         (unsigned{p[0]} << 3);
}

unsigned hyperlinear_sum(const std::uint8_t* p) {
  return unsigned{p[above_right]} + p[left] + p[right] + p[below_right] + (unsigned{p[0]} << 3);
}

// w[p] for p in [from, to), from a multiple of four: d[p] and the d before it in its group
// of four, each weighted 2^shift per place it stands further on. With shift 4 the largest,
// 3825 * (1 + 16 + 256 + 4096), is far inside 32 bits.
template <int shift, unsigned (*sum)(const std::uint8_t*)>
void group_sums(const std::uint8_t* row, std::uint32_t* w, int from, int to) {
  for (int g = from; g < to; g += 4) {
    std::uint32_t acc = 0;
    for (int k = 0; k < 4 && g + k < to; ++k) {
      acc += sum(row + g + k) << (shift * k);
      w[g + k] = acc;
    }
  }
}

// The serial pass of bilinear and trilinear over one row, storing into it.
template <int shift>
void chain(const std::uint32_t* w, std::uint8_t* row, int n) {
  unsigned v = row[left];  // column 60: the window's border, never changed
  int p = 0;
  for (; p + 4 <= n; p += 4) {
    row[p] = static_cast<std::uint8_t>((w[p] + v) >> shift);
    row[p + 1] = static_cast<std::uint8_t>((w[p + 1] + v) >> (2 * shift));
    row[p + 2] = static_cast<std::uint8_t>((w[p + 2] + v) >> (3 * shift));
    v = (w[p + 3] + v) >> (4 * shift);
    row[p + 3] = static_cast<std::uint8_t>(v);
  }
  for (int k = 0; p + k < n; ++k) row[p + k] = static_cast<std::uint8_t>((w[p + k] + v) >> (shift * (k + 1)));
}

// One row of hyperlinear, n >= 2 steps, from its sums c (c[n] is read and must be set).
void hyperlinear_row(std::uint8_t* row, const std::uint32_t* c, int n) {
  // The first two steps read memory where later ones read their predecessors: above and
  // below the first pixel nothing of this row has been stored yet, and for the second the
  // pixels diagonally before it are the first one's above and below.
  const unsigned a0 = row[above];
  const unsigned b0 = row[below];
  std::uint8_t values[max_columns + 2];
  unsigned before = (unsigned{row[above_left]} + a0 + row[below_left] + b0 + c[0]) >> 4;
  unsigned last = (a0 + b0 + 2 * before + c[1]) >> 4;
  values[0] = static_cast<std::uint8_t>(before);
  values[1] = static_cast<std::uint8_t>(last);
  // The part of the next sum that does not wait for the value being formed is carried one
  // step ahead, so the chain from one value to the next is one multiply-add and a shift.
  unsigned ahead = c[2] + 2 * before;
  for (int p = 2; p < n; ++p) {
    const unsigned v = (ahead + 2 * last) >> 4;
    values[p] = static_cast<std::uint8_t>(v);
    ahead = c[p + 1] + 2 * last;
    last = v;
  }
  values[n] = values[n - 2];
  values[n + 1] = values[n - 1];
  std::memcpy(row + above_left, values, static_cast<std::size_t>(n) + 2);
  std::memcpy(row + below_left, values, static_cast<std::size_t>(n) + 2);
}

}  // namespace

void bilinear_rows() {
  alignas(32) std::uint32_t w[max_columns + 1];
  std::uint8_t* row = composite + first_pixel;
  for (int y = 0; y < processed_rows; ++y, row += screen_width) {
    group_sums<bilinear_shift, bilinear_sum>(row, w, 0, processed_columns);
    chain<bilinear_shift>(w, row, processed_columns);
  }
}

void trilinear_rows() {
  alignas(32) std::uint32_t w[max_columns + 1];
  std::uint8_t* row = composite + first_pixel;
  for (int y = 0; y < processed_rows; ++y, row += screen_width) {
    group_sums<trilinear_shift, trilinear_sum>(row, w, 0, processed_columns);
    chain<trilinear_shift>(w, row, processed_columns);
  }
}

void hyperlinear_rows(int columns) {
  alignas(32) std::uint32_t c[max_columns + 1];
  std::uint8_t* row = composite + first_pixel;
  for (int y = 0; y < processed_rows; ++y, row += screen_width) {
    for (int p = 0; p < columns; ++p) c[p] = hyperlinear_sum(row + p);
    c[columns] = 0;
    hyperlinear_row(row, c, columns);
  }
}

void bilinear() { frame_kernels().bilinear.run(); }

void trilinear() { frame_kernels().trilinear.run(); }

void hyperlinear() { hyperlinear_columns(processed_columns); }

namespace {

// The kernel hyperlinear_columns(columns) takes, or null for the plain form: fewer than two
// steps a row leave some of the bytes the row form rewrites alone.
const HyperlinearKernel* hyperlinear_kernel(int columns) {
  if (columns < 2 || columns > max_columns) return nullptr;
  const HyperlinearKernel& k = frame_kernels().hyperlinear;
  return columns >= k.min_columns ? &k : &portable_kernels.hyperlinear;
}

}  // namespace

void hyperlinear_columns(int columns) {
  if (const HyperlinearKernel* k = hyperlinear_kernel(columns)) return k->run(columns);
  hyperlinear_columns_reference(columns);
}

const char* hyperlinear_form(int columns) {
  const HyperlinearKernel* const k = hyperlinear_kernel(columns);
  return k ? k->name : "reference";
}
