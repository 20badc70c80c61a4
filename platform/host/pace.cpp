#include "platform/host/pace.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

struct Rung {
  const char* engine;
  double fps;
};

// The closing text's ladder: M=~4.5fps F=~6fps X=~12fps N=~22fps A=~34fps.
// twirlite's engine never ran beside N on that machine; it is N's inner loop over
// one column more, and here its plain form takes 1.02 of N's plain form's time
// (the four views of the engine benchmarks, engine/FastRotateScale/reference/*
// against engine/FixedRotateScale/reference/*, medians of 15 interleaved runs on
// one core: 179.8 µs against 175.6 µs), so the 486 is taken to have run it that
// much slower. The plain forms are compared because the 486 had nothing but the
// plain code.
constexpr double twirlite_to_n = 1.02;
constexpr Rung ladder[] = {
    {"MathematicalRotateScale", 4.5},     {"RotateScale", 6},
    {"PipelinedFloatingRotateScale", 12}, {"FastRotateScale", 22},
    {"PipelinedFixedRotateScale", 34},    {"FixedRotateScale", 22 / twirlite_to_n},
};

// An engine the ladder does not know (one of the user's own) is paced as N, the
// plain fixed-point engine every other is measured against.
constexpr double unknown_engine_fps = 22;

// Before this machine has measured a filter against any engine unfiltered, its
// whole-pass figures of bench/results.md ("Whole loop passes", pixtwirl N) stand
// in: 35.8, 36.4 and 36.9 µs against 24.2 µs with no filter.
struct FilterGuess {
  const char* filter;
  double ratio;
};
constexpr FilterGuess filter_guesses[] = {{"bilinear", 1.48}, {"trilinear", 1.50}, {"hyperlinear", 1.52}};


}  // namespace

bool parse_pace(const char* text, Pace* out) {
  if (!text) return false;
  for (Pace p : {Pace::cpu486, Pace::display, Pace::off})
    if (!std::strcmp(text, pace_name(p))) {
      *out = p;
      return true;
    }
  return false;
}

const char* pace_name(Pace pace) {
  switch (pace) {
    case Pace::cpu486: return "486";
    case Pace::display: return "display";
    default: return "off";
  }
}

Pace next_pace(Pace pace) {
  switch (pace) {
    case Pace::cpu486: return Pace::display;
    case Pace::display: return Pace::off;
    default: return Pace::cpu486;
  }
}

double ladder_fps(const char* engine) {
  if (!engine) return 0;
  for (const Rung& r : ladder)
    if (!std::strcmp(engine, r.engine)) return r.fps;
  return 0;
}

void PassClock::Samples::add(double us) {
  last[next] = us;
  next = (next + 1) % kept;
  if (count < kept) ++count;
}

// The median: a pass the process spent stopped, or one slowed by the first
// frame of a window, moves it no more than a typical pass does.
double PassClock::Samples::typical() const {
  if (count == 0) return 0;
  double sorted[kept];
  std::copy(last, last + count, sorted);
  std::nth_element(sorted, sorted + count / 2, sorted + count);
  return sorted[count / 2];
}

double PassClock::work_us(const std::string& engine, const std::string& filter) const {
  const auto it = work_.find({engine, filter});
  return it == work_.end() ? 0 : it->second.typical();
}

// The filter's share of a pass is measured here as work(engine, filter) against
// work(engine, none). Before the engine has run unfiltered, the filter's cost is
// taken from another engine that ran both ways: a filter is a fixed pass over the
// same window whatever drew it, so its cost adds to the engine's rather than
// scaling with it. With no such figure yet (a filter chosen before the first
// pass), the benchmarks' ratio for N stands in until one is measured.
double PassClock::filter_ratio(const std::string& engine, const std::string& filter) const {
  if (filter.empty()) return 1;
  const double with = work_us(engine, filter);
  if (const double without = work_us(engine, ""); with > 0 && without > 0) return std::max(1.0, with / without);
  for (const auto& [key, samples] : work_) {
    if (with <= 0) break;
    if (key.first == engine || !key.second.empty()) continue;
    const double plain = samples.typical();
    const double other_with = work_us(key.first, filter);
    if (other_with <= 0) continue;
    const double cost = other_with - plain;
    if (cost > 0 && cost < with) return with / (with - cost);
  }
  for (const FilterGuess& g : filter_guesses)
    if (filter == g.filter) return g.ratio;
  return 1;
}

std::uint64_t PassClock::pass_ended(std::uint64_t now_us, Pace pace, const char* engine, const char* filter,
                                    int display_hz) {
  const bool measured = started_;
  started_ = false;
  if (pace == Pace::off || !engine) return now_us;
  const std::string e = engine, f = filter ? filter : "";
  if (measured && now_us >= started_us_) {
    // A program whose status changes every pass (the lab names its view there) would
    // have a figure kept for each: past a few dozen, the figures start anew.
    if (work_.size() >= kept_kinds && !work_.count({e, f})) work_.clear();
    work_[{e, f}].add(static_cast<double>(now_us - started_us_));
  }
  double period_us;
  if (pace == Pace::display) {
    period_us = 1e6 / std::max(display_hz, 1);
  } else {
    double fps = ladder_fps(engine);
    if (fps <= 0) fps = unknown_engine_fps;
    period_us = 1e6 / fps * filter_ratio(e, f);
  }
  // Each deadline follows the last one, so the small lateness of every wake-up
  // does not add up and the rate holds; a pass that overran starts the count anew.
  deadline_us_ = std::max(deadline_us_ + static_cast<std::uint64_t>(period_us), now_us);
  return deadline_us_;
}

void PassClock::resumed(std::uint64_t now_us) {
  started_us_ = now_us;
  started_ = true;
}

}  // namespace host
