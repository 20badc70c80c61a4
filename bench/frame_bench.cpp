// The full prototyper's side: every engine of the engine table in its plain and its selected
// form at each view (and at each lower level of instructions where it has a form there), every filter in each of its forms, the copy to the frame buffer, the
// loader, and whole passes of the loop for every engine and filter.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "ladder/report_engines.h"
#include "frame/engines.h"
#include "frame/fast_paths.h"
#include "frame/filters.h"
#include "frame/frame.h"
#include "image/load_test_image.h"
#include "platform/vga.h"
#include "pixtwirl/pixtwirl.h"
#include "screen/dos_services.h"
#include "screen/timer.h"
#include "screen/video.h"

namespace {

// The forms a benchmark can run: the plain one, the portable one a processor without AVX2
// gets, and the one this processor selects.
enum class Form { reference, portable, selected };

const char* form_name(Form f) {
  switch (f) {
    case Form::reference: return "reference";
    case Form::portable: return "portable";
    default: return "selected";
  }
}

void BM_engine(benchmark::State& state, EngineFunction draw, BenchView view) {
  for (auto _ : state) {
    draw(view.scale, view.angle);
    benchmark::ClobberMemory();
  }
  report_frames(state, window_pixels);
}

// The dispatched engine with a lower level of instructions forced, as TWIRL_SIMD would set it.
void BM_engine_at(benchmark::State& state, EngineFunction draw, BenchView view, SimdLevel level) {
  const SimdLevel selected = simd_level();
  force_simd_level(level);
  BM_engine(state, draw, view);
  force_simd_level(selected);
}

struct FilterCase {
  std::string name;
  void (*plain)();
  void (*dispatched)();
};

// The filter table's rows, and where a filter's compact form is another function, that
// form too ("hyperlinear199": the compact program's 199 columns).
std::vector<FilterCase> filter_cases() {
  std::vector<FilterCase> cases;
  for (const FilterEntry& f : filter_table) cases.push_back({f.name, f.reference, f.run});
  for (const FilterEntry& f : filter_table)
    if (f.compact != f.run) cases.push_back({std::string(f.name) + "199", f.compact_reference, f.compact});
  return cases;
}

// A filter over a frame the default engine drew at the start-up view. It works in place, so
// each run smooths the last one's result; none of the forms branches on the pixels, so
// their time does not depend on it.
void BM_filter(benchmark::State& state, FilterCase filter, Form form) {
  FastRotateScale(bench_views[0].scale, bench_views[0].angle);
  force_portable_paths(form == Form::portable);
  void (*run)() = form == Form::reference ? filter.plain : filter.dispatched;
  for (auto _ : state) {
    run();
    benchmark::ClobberMemory();
  }
  force_portable_paths(false);
  report_frames(state, window_pixels);
}

void BM_copycomposite(benchmark::State& state) {
  for (auto _ : state) {
    copycomposite();
    benchmark::ClobberMemory();
  }
  report_frames(state, 320 * 200);
}

// The same copy with the frame buffer 16 bytes past the composite modulo a page, where
// twirlite's memory pool happens to put the composite: the placement at which a copy by
// the string-move instruction runs ten times slower on some processors.
void BM_copycomposite_page16(benchmark::State& state) {
  constexpr std::uintptr_t page = 4096;
  std::vector<std::uint8_t> room(frame_bytes + 2 * page);
  const auto start = reinterpret_cast<std::uintptr_t>(room.data());
  std::uintptr_t at = (start & ~(page - 1)) + ((reinterpret_cast<std::uintptr_t>(vga_memory()) - 16) & (page - 1));
  if (at < start) at += page;
  std::uint8_t* const kept = composite;
  composite = reinterpret_cast<std::uint8_t*>(at);
  for (auto _ : state) {
    copycomposite();
    benchmark::ClobberMemory();
  }
  composite = kept;
  report_frames(state, 320 * 200);
}

void BM_LoadTestImage(benchmark::State& state) {
  for (auto _ : state) {
    if (LoadTestImage(test_card_path()) != 1) {
      state.SkipWithError("the test card cannot be opened");
      break;
    }
  }
  report_frames(state, 320 * 200);
}

// One pass of the full prototyper's loop as its main runs it with no key pressed: the key
// test, the engine, the filter, the copy, the turn, the frame count and, once a second, the
// overlay; the timer runs at its 100 Hz meanwhile.
void BM_pixtwirl_pass(benchmark::State& state, int engine, int smoothing) {
  PixtwirlLoop loop = pixtwirl_start;
  loop.engine = static_cast<std::int16_t>(engine);
  loop.smoothing = static_cast<std::int16_t>(smoothing);
  change_timer();
  for (auto _ : state) {
    if (key_waiting()) {
      state.SkipWithError("a key arrived during the benchmark");
      break;
    }
    pixtwirl_pass(loop);
  }
  restore_timer();
  report_frames(state, window_pixels);
}


}  // namespace

void register_frame_benchmarks() {
  for (const EngineEntry& engine : engine_table)
    for (const BenchView& view : bench_views) {
      note("form/" + std::string(engine.name) + "/" + view.name, engine_form(engine, view.scale, view.angle));
      benchmark::RegisterBenchmark(("engine/" + std::string(engine.name) + "/reference/" + view.name).c_str(),
                                   BM_engine, engine.reference, view)
          ->Unit(benchmark::kMicrosecond);
      if (engine.draw == engine.reference) continue;
      benchmark::RegisterBenchmark(("engine/" + std::string(engine.name) + "/selected/" + view.name).c_str(), BM_engine,
                                   engine.draw, view)
          ->Unit(benchmark::kMicrosecond);
      const ReportEngine e{std::string(1, engine.key), engine.name, engine.draw, engine.reference, engine.form};
      for (const SimdLevel level : lower_levels(e, view.scale, view.angle)) {
        const std::string at = std::string(engine.name) + "/" + simd_level_name(level) + "/" + view.name;
        const SimdLevel selected = simd_level();
        force_simd_level(level);
        note("form/" + at, engine_form(engine, view.scale, view.angle));
        force_simd_level(selected);
        benchmark::RegisterBenchmark(("engine/" + at).c_str(), BM_engine_at, engine.draw, view, level)
            ->Unit(benchmark::kMicrosecond);
      }
    }

  note("form/filters", filter_form());
  for (const FilterCase& filter : filter_cases())
    for (Form form : {Form::reference, Form::portable, Form::selected}) {
      // Without vector forms the selected form is the portable one; measured once.
      if (form == Form::selected && !simd_paths_active()) continue;
      benchmark::RegisterBenchmark(("filter/" + filter.name + "/" + form_name(form)).c_str(), BM_filter, filter, form)
          ->Unit(benchmark::kMicrosecond);
    }

  benchmark::RegisterBenchmark("frame/copycomposite", BM_copycomposite)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("frame/copycomposite_page16", BM_copycomposite_page16)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("frame/LoadTestImage", BM_LoadTestImage)->Unit(benchmark::kMicrosecond);

  for (int engine = 0; engine < engine_count; ++engine)
    for (int smoothing = no_filter; smoothing < filter_count; ++smoothing) {
      const char* const filter = smoothing == no_filter ? "none" : filter_table[smoothing].name;
      benchmark::RegisterBenchmark(("loop/pixtwirl/" + std::string(engine_table[engine].name) + "/" + filter).c_str(),
                                   BM_pixtwirl_pass, engine, smoothing)
          ->Unit(benchmark::kMicrosecond);
    }
}
