// The per-pixel engines' blocks in plain C++ ("portable blocks"), by the same tables as the
// AVX-512 form (engines_avx512.cpp): a block of 8x8 pixels wholly inside the picture whose
// texels lie within sixteen columns and rows is looked up in one table of the picture's
// rows, 16 (Y - Y0) + (X - X0) from each texel's offset; any other block loads texel by
// texel and masks its pixels outside to 0. (The 16.16 engines' tiles are the span tiles of
// fast_engines_spans.cpp.)
#include <cstdint>
#include <cstring>

#include "frame/engine_math.h"
#include "frame/fast_kernels.h"
#include "frame/frame.h"
#include "frame/tiles.h"

// The per-pixel engines' blocks.

BlockCorners block_corners(float cosas, float sinas) {
  // X = dx cosas - dy sinas + centre and Y = dx sinas + dy cosas + centre, rounded: position
  // 8i + k is row i, column k of the block.
  const auto at = [](bool last_row, bool last_column) { return (last_row ? 56 : 0) + (last_column ? 7 : 0); };
  const bool cos_up = cosas > 0, cos_down = cosas<0, sin_up = sinas> 0, sin_down = sinas < 0;
  return {at(sin_up, cos_down), at(sin_down, cos_up), at(cos_down, sin_down), at(cos_up, sin_up)};
}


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
