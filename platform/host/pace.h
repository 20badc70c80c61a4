// The machine's speed, as an emulator's CPU setting (TWIRL_PACE): as the 100 MHz
// 486 of the closing text ran each engine, one pass a presented frame, or as fast
// as this computer goes. The programs never know it; the host waits after each
// frame copied. PassClock is the arithmetic alone, with the clock passed in, so a
// host of another kind (a page's clock) paces with the same figures.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/pc_types.h"

namespace host {

enum class Pace { cpu486, display, off };

// "486", "display", "off"; false for anything else.
bool parse_pace(const char* text, Pace* out);
const char* pace_name(Pace pace);
// Ctrl+F12's order: 486, display, off, 486 ...
Pace next_pace(Pace pace);

class PassClock {
 public:
  // A pass that ran what run says has just copied its frame at now_us: its 486 rate
  // and its filter's cost are the program's facts, its names the keys of what is
  // measured here. Returns the time until which the machine waits before the next pass
  // may begin (now_us or earlier: no wait). display_hz is the rate at which the
  // display presents, for Pace::display.
  std::uint64_t pass_ended(std::uint64_t now_us, Pace pace, const RunStatus& run, int display_hz);
  // The wait is over: the next pass's own work starts at now_us.
  void resumed(std::uint64_t now_us);

  // What the pass of engine with filter took on this computer, unpaced, in
  // microseconds (typical of the last passes); 0 while not measured.
  double work_us(const std::string& engine, const std::string& filter) const;
  // How much longer the filter makes a pass of the engine here; 1 for none; the
  // filter's given cost until there is a figure to go by.
  double filter_ratio(const std::string& engine, const std::string& filter, double cost_given = 1) const;

 private:
  struct Samples {
    static constexpr int kept = 15;
    double last[kept];
    int count = 0, next = 0;
    void add(double us);
    double typical() const;
  };
  static constexpr std::size_t kept_kinds = 64;
  std::map<std::pair<std::string, std::string>, Samples> work_;
  std::uint64_t started_us_ = 0;
  bool started_ = false;
  std::uint64_t deadline_us_ = 0;
};

}  // namespace host
