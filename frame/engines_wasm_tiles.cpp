// The level wasm's sixteen-pixel tiles (the method in wasm_tiles.h): which shape a view takes,
// and the entry the table of kernels names.
#include "frame/kernels.h"

#if TWIRL_WASM_KERNELS

#include <limits>

#include "frame/wasm_tiles.h"

namespace {

using wasm_tiles::TilePlan;

// What a tile of the plan's shape costs beyond what every shape pays, in tenths of a
// microsecond a frame as measured in headless Chromium: 1.5 a row looked up, and the shapes'
// own parts (their stores and shuffles, the 16x1 tiles' eight columns more a row).
int plan_cost(const TilePlan& p) {
  if (p.rows == 0) return std::numeric_limits<int>::max();
  return 15 * p.rows + (p.width == 16 ? 65 : p.width == 8 ? 61 : p.width == 4 ? 60 : 68);
}

// The view's plan, kept from the last frame while its steps stay: a still view pays it once.
const TilePlan& plan_of(const FixedSteps& st) {
  static TilePlan best = {};
  if (best.width != 0 && best.sinas == st.sinas && best.cosas == st.cosas) return best;
  best = wasm_tiles::plan_for(st, 16);
  for (const int width : {8, 4, 2})
    if (const TilePlan p = wasm_tiles::plan_for(st, width); plan_cost(p) < plan_cost(best)) best = p;
  return best;
}

}  // namespace

bool fixed_tiles16_fit(const FixedSteps& st) { return !st.wide && plan_of(st).rows != 0; }

void draw_fixed_tiles16_wasm(const FixedSteps& st) {
  const TilePlan& p = plan_of(st);
  switch (p.width) {
    case 16: return wasm_tiles::draw_shape<16>(p, st);
    case 8: return wasm_tiles::draw_shape<8>(p, st);
    case 4: return wasm_tiles::draw_shape<4>(p, st);
    default: return wasm_tiles::draw_shape<2>(p, st);
  }
}

#endif  // TWIRL_WASM_KERNELS
