// What every benchmark of this folder shares: the stand-in machine set up as the headless
// host runs it, the bundled test card in texture, the views, and the results the tables at
// the end are built from.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/tsv.h"

// The views every engine and peer draws: the start-up view, the still view of key Y, the
// double-size view of key Z, and a view at scale 3 (the start-up angle).
struct BenchView {
  const char* name;  // short, for benchmark names: startup, Y, Z, x3
  const char* title;
  float scale;
  float angle;
};
inline constexpr BenchView bench_views[] = {
    {"startup", "start-up (1.05, pi/256)", 1.05f, 0.012271847f},
    {"Y", "key Y (1, pi/2)", 1.0f, 1.5707964f},
    {"Z", "key Z (0.5, pi/2)", 0.5f, 1.5707964f},
    {"x3", "scale 3 (3, pi/256)", 3.0f, 0.012271847f},
};
inline constexpr int bench_view_count = 4;

inline constexpr int window_pixels = 200 * 200;
inline constexpr int lite_window_pixels = 201 * 200;

// Once per process, before any benchmark: the machine powered on with TWIRL_VIDEO=none,
// mode 13h, y320, texture and composite taken from the stand-in DOS as the driver takes
// them, the test card loaded and composite cleared with the overlay label drawn.
void bench_machine_start();
const char* test_card_path();

// The programs' console writes to standard output (twirlite's readout every frame), so a
// benchmark that reports there moves it aside first: standard output becomes /dev/null and
// the returned descriptor is the real one. On failure it says so, naming the program, and
// returns -1.
int set_report_aside(const char* program);

// The counters every frame-sized benchmark reports: frames per second and nanoseconds per
// pixel of the given count (the window's, or a peer's whole output).
void report_frames(benchmark::State& state, double pixels_per_frame);

// Facts a benchmark learns while it sets up, printed with the tables: pixels a peer draws
// differently from an engine, the form an engine takes at a view, a peer's output size.
void note(const std::string& key, const std::string& value);
std::string noted(const std::string& key);
const std::map<std::string, std::string>& noted_all();

// Registration, from each file of the folder; main calls them in this order.
void register_frame_benchmarks();
void register_peer_benchmarks();
void register_twirlite_benchmarks();
