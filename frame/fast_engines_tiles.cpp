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
#include "frame/tiles.h"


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
