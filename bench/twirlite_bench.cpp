// The compact prototyper's side: FixedRotateScale at each view (plain, selected, and at each
// lower level of instructions that has a form of it), its loader, and whole passes
// of its loop, readout included.
#include <string>

#include "bench/bench_env.h"

#ifdef TWIRL_BENCH_TWIRLITE
#include <algorithm>
#include <cstdint>

#include "frame/fast_paths.h"
#include "frame/filters.h"
#include "platform/dos.h"
#include "screen/video.h"
#include "twirlite/console.h"
#include "twirlite/fixed_engine.h"
#include "twirlite/heap.h"
#include "twirlite/load_bitmap.h"
#include "twirlite/real48.h"
#include "twirlite/twirlite.h"

namespace {

// The view as six-byte reals. The float values convert exactly. The compact engine turns
// the picture the other way for the same angle, so it is given the negated angle: the
// window then shows what the full prototyper's engines show, and the peers' comparison
// holds for it too.
// With a level of instructions forced for the dispatched form (the plain form takes none).
void BM_FixedRotateScale(benchmark::State& state, BenchView view, void (*draw)(Real48, Real48), SimdLevel level) {
  const Real48 scale = Real48::from_extended(Extended(view.scale));
  const Real48 angle = Real48::from_extended(-Extended(view.angle));
  const SimdLevel selected = simd_level();
  force_simd_level(level);
  for (auto _ : state) {
    draw(scale, angle);
    benchmark::ClobberMemory();
  }
  force_simd_level(selected);
  report_frames(state, lite_window_pixels);
}

void BM_LoadBitmap(benchmark::State& state) {
  for (auto _ : state) {
    if (!LoadBitmap(test_card_path())) {
      state.SkipWithError("the test card cannot be opened");
      break;
    }
  }
  report_frames(state, 320 * 200);
}

// One pass of the compact loop with no key pressed: the key test, then the program's own
// pass (the readout, the engine, the filter, the copy and the turn, never wrapped).
void BM_twirlite_pass(benchmark::State& state, int smoothing) {
  twirlite_start_view(static_cast<std::int16_t>(smoothing));
  for (auto _ : state) {
    if (console_key_pressed()) {
      state.SkipWithError("a key arrived during the benchmark");
      break;
    }
    twirlite_pass();
  }
  console_flush();
  report_frames(state, lite_window_pixels);
}


}  // namespace

void register_twirlite_benchmarks() {
  // The loader's two blocks come from the compact program's own heap.
  heap_start(std::min(heap_bytes, dos_largest_free()));
  const SimdLevel selected = simd_level();
  for (const BenchView& view : bench_views) {
    const std::string name = "engine/FixedRotateScale/";
    benchmark::RegisterBenchmark((name + "reference/" + view.name).c_str(), BM_FixedRotateScale, view, FixedRotateScale,
                                 selected)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "selected/" + view.name).c_str(), BM_FixedRotateScale, view,
                                 FixedRotateScale_fast, selected)
        ->Unit(benchmark::kMicrosecond);
    const Real48 scale = Real48::from_extended(Extended(view.scale));
    const Real48 angle = Real48::from_extended(-Extended(view.angle));
    note(std::string("form/FixedRotateScale/") + view.name, FixedRotateScale_form(scale, angle));
    for (const SimdLevel level : {SimdLevel::none, SimdLevel::avx2}) {
      if (level >= selected) break;
      force_simd_level(level);
      const std::string form = FixedRotateScale_form(scale, angle);
      force_simd_level(selected);
      if (form == "reference" || form == FixedRotateScale_form(scale, angle)) continue;
      note(std::string("form/FixedRotateScale/") + simd_level_name(level) + "/" + view.name, form);
      benchmark::RegisterBenchmark((name + simd_level_name(level) + "/" + view.name).c_str(), BM_FixedRotateScale, view,
                                   FixedRotateScale_fast, level)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::RegisterBenchmark("frame/LoadBitmap", BM_LoadBitmap)->Unit(benchmark::kMicrosecond);
  for (int smoothing = no_filter; smoothing < filter_count; ++smoothing)
    benchmark::RegisterBenchmark(("loop/twirlite/FixedRotateScale/" +
                                  std::string(smoothing == no_filter ? "none" : filter_table[smoothing].name))
                                     .c_str(),
                                 BM_twirlite_pass, smoothing)
        ->Unit(benchmark::kMicrosecond);
}

#else

// Not built yet: the compact program's library is missing from this tree.
void register_twirlite_benchmarks() { note("twirlite", "missing"); }

#endif
