#include "platform/host/pace.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

// An engine without a 486 rate (one of the user's own) is paced at 22 frames a second,
// the rate of the plain fixed-point engine that the ladder measures the others against.
constexpr double unknown_engine_fps = 22;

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
// pass), the filter's own cost (RunStatus::filter_cost) stands in until one is measured.
double PassClock::filter_ratio(const std::string& engine, const std::string& filter, double cost_given) const {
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
  return std::max(1.0, cost_given);
}

std::uint64_t PassClock::pass_ended(std::uint64_t now_us, Pace pace, const RunStatus& run, int display_hz) {
  const bool measured = started_;
  started_ = false;
  if (pace == Pace::off || !run.engine) return now_us;
  const std::string e = run.engine, f = run.filter ? run.filter : "";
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
    const double fps = run.engine_fps_486 > 0 ? run.engine_fps_486 : unknown_engine_fps;
    period_us = 1e6 / fps * filter_ratio(e, f, run.filter_cost);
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
