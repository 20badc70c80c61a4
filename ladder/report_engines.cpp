/*
 * Gathers the engines into one list of plain function pointers and times such functions against
 * each other at one view. Probing for lower forms changes the SIMD level in force for the whole
 * program and puts it back at the end, so nothing should draw meanwhile. Timing a view binds scale
 * and angle into calls without arguments and hands them to the general interleaved timer.
 */
#include "ladder/report_engines.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "frame/engines.h"

#ifdef TWIRL_BENCH_TWIRLITE
#include "twirlite/fixed_engine.h"
#include "twirlite/real48.h"
#endif

namespace {

#ifdef TWIRL_BENCH_TWIRLITE
// FixedRotateScale turns the picture the other way for the same angle, so it is given the
// negated one; its window is one column wider on the right, and columns 60..259 are the
// others' window.
void fixed_rotate_scale(float scale, float angle) {
  FixedRotateScale_fast(Real48::from_extended(Extended(scale)), Real48::from_extended(-Extended(angle)));
}

// Asked with the same negated angle as the draw, so that the answer is for the view really drawn.
const char* fixed_rotate_scale_form(float scale, float angle) {
  return FixedRotateScale_form(Real48::from_extended(Extended(scale)), Real48::from_extended(-Extended(angle)));
}

void fixed_rotate_scale_reference(float scale, float angle) {
  FixedRotateScale(Real48::from_extended(Extended(scale)), Real48::from_extended(-Extended(angle)));
}
#endif

}  // namespace

std::vector<ReportEngine> report_engines() {
  std::vector<ReportEngine> out;
  for (const EngineEntry& e : engine_table) out.push_back({std::string(1, e.key), e.name, e.draw, e.reference, e.form});
#ifdef TWIRL_BENCH_TWIRLITE
  out.push_back(
      {"T", "FixedRotateScale (twirlite)", fixed_rotate_scale, fixed_rotate_scale_reference, fixed_rotate_scale_form});
#endif
  return out;
}

std::vector<SimdLevel> lower_levels(const ReportEngine& e, float scale, float angle) {
  std::vector<SimdLevel> out;
  if (!e.form) return out;
  const SimdLevel selected = simd_level();
  const std::string selected_form = e.form(scale, angle);
  for (const SimdLevelName& l : simd_level_names) {
    const SimdLevel level = l.level;
    if (level == selected || !simd_level_within(level, selected)) continue;
    // The form is chosen from the level in force, so each level must be set before asking. Two
    // lower levels that share a form are both listed.
    force_simd_level(level);
    const std::string form = e.form(scale, angle);
    if (form != "reference" && form != selected_form) out.push_back(level);
  }
  force_simd_level(selected);
  return out;
}

std::vector<double> frame_times(const std::vector<void (*)(float, float)>& list, float scale, float angle, int rounds,
                                int frames) {
  std::vector<std::function<void()>> calls;
  for (auto* draw : list) calls.push_back([draw, scale, angle] { draw(scale, angle); });
  return interleaved_times(calls, rounds, frames);
}

std::vector<double> interleaved_times(const std::vector<std::function<void()>>& list, int rounds, int calls,
                                      bool fastest) {
  using clock = std::chrono::steady_clock;
  for (const auto& f : list)
    for (int k = 0; k < 20; ++k) f();
  std::vector<std::vector<double>> samples(list.size());
  // Taking turns within a round spreads a slow spell of the machine over the functions instead of
  // charging it to one.
  for (int r = 0; r < rounds; ++r)
    for (std::size_t k = 0; k < list.size(); ++k) {
      const auto t0 = clock::now();
      for (int c = 0; c < calls; ++c) list[k]();
      samples[k].push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count() / calls);
    }
  std::vector<double> out;
  for (auto& s : samples) {
    std::sort(s.begin(), s.end());
    // Needs at least one round. With 31 sorted samples the median is index 15; an even count takes
    // the upper middle one, index 10 of 20.
    out.push_back(fastest ? s.front() : s[s.size() / 2]);
  }
  return out;
}
