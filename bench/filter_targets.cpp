// The filters against their plain forms, and what that gives a whole pass of each loop:
//
//   filter_targets [--out=FILE] [--rows=FILE]
//
// Every form runs in the same process and they take turns, round after round, so a machine
// that slows down or speeds up meanwhile slows them all alike; each figure is the median of
// the rounds. The loop pass "before" is the pass as it was with the plain filter: the
// program's pass without a filter followed by the filter's plain form, which is the same
// work in another order. The tables go to standard output and, with --out, to FILE; --rows
// writes the targets' rows alone, for a table that gathers them with other targets, and
// then --out leaves the targets out.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_env.h"
#include "ladder/report_engines.h"
#include "frame/engines.h"
#include "frame/fast_paths.h"
#include "frame/filters.h"
#include "pixtwirl/pixtwirl.h"
#include "platform/dos.h"
#include "screen/timer.h"

#ifdef TWIRL_BENCH_TWIRLITE
#include "twirlite/console.h"
#include "twirlite/heap.h"
#include "twirlite/twirlite.h"
#endif

namespace {

constexpr int rounds = 101;
constexpr int calls = 20;

// The selected form against the plain one, as each filter of the table is to reach it.
double needed(const FilterEntry& f) { return std::string(f.name) == "hyperlinear" ? 4.0 : 5.0; }

const auto& filters = filter_table;

// One turn of a form: `calls` calls in a row.
std::function<void()> batch(void (*f)()) {
  return [f] {
    for (int k = 0; k < calls; ++k) f();
  };
}

// The same, in the form a processor without AVX2 takes, on this one.
std::function<void()> portable_batch(void (*f)()) {
  return [f] {
    force_portable_paths(true);
    for (int k = 0; k < calls; ++k) f();
    force_portable_paths(false);
  };
}

std::string fixed(double v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

std::string grouped(double v) {
  std::string digits = std::to_string(static_cast<long long>(std::llround(v)));
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

std::string fps_cell(double us) { return grouped(1e6 / us) + " fps (" + fixed(us, 1) + " µs)"; }

PixtwirlLoop pixtwirl_loop(int smoothing) {
  PixtwirlLoop loop = pixtwirl_start;
  loop.smoothing = static_cast<std::int16_t>(smoothing);
  return loop;
}

struct Paths {
  std::string out, rows;
};

// --out=FILE (the tables) and --rows=FILE (the rows for the table of targets); false on
// anything else, with the usage said.
bool read_arguments(int argc, char** argv, Paths& paths) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--out=", 6) == 0 && argv[i][6] != '\0') {
      paths.out = argv[i] + 6;
    } else if (std::strncmp(argv[i], "--rows=", 7) == 0 && argv[i][7] != '\0') {
      paths.rows = argv[i] + 7;
    } else {
      std::fprintf(stderr, "usage: filter_targets [--out=FILE] [--rows=FILE]\n");
      return false;
    }
  }
  return true;
}

// Every form that takes its turn: each filter plain, portable and selected, then each
// loop's pass before (with the plain filter) and after (with the selected one). Each loop
// keeps its own view and both take as many passes, so before and after draw the same
// frames.
std::vector<std::function<void()>> forms_in_turn(PixtwirlLoop& before, PixtwirlLoop& after) {
  std::vector<std::function<void()>> list;
  for (const FilterEntry& f : filters) {
    list.push_back(batch(f.reference));
    list.push_back(portable_batch(f.run));
    list.push_back(batch(f.run));
  }
  list.push_back([&before] {
    for (int k = 0; k < calls; ++k) {
      pixtwirl_pass(before);
      bilinear_reference();
    }
  });
  list.push_back([&after] {
    for (int k = 0; k < calls; ++k) pixtwirl_pass(after);
  });
#ifdef TWIRL_BENCH_TWIRLITE
  heap_start(std::min(heap_bytes, dos_largest_free()));
  // The compact loop's view is the program's own, shared by both; set again at each turn,
  // so both draw the same frames from the start view on.
  list.push_back([] {
    twirlite_start_view(no_filter);
    for (int k = 0; k < calls; ++k) {
      twirlite_pass();
      bilinear_reference();
    }
  });
  list.push_back([] {
    twirlite_start_view(static_cast<std::int16_t>(filter_for_key('2')));
    for (int k = 0; k < calls; ++k) twirlite_pass();
  });
#endif
  return list;
}

// Microseconds a call of each form, medians of the rounds.
std::vector<double> time_in_turns(const std::vector<std::function<void()>>& list) {
  change_timer();
  std::vector<double> us = interleaved_times(list, rounds, 1);
  restore_timer();
#ifdef TWIRL_BENCH_TWIRLITE
  console_flush();
#endif
  for (double& t : us) t /= calls;
  return us;
}

struct LoopRow {
  std::string label;
  double before, after;
};

std::vector<LoopRow> loop_rows(const std::vector<double>& us) {
  const std::size_t loops = 3 * std::size(filters);
  std::vector<LoopRow> rows = {{"pixtwirl N FastRotateScale + bilinear", us[loops], us[loops + 1]}};
#ifdef TWIRL_BENCH_TWIRLITE
  rows.push_back({"twirlite FixedRotateScale + bilinear", us[loops + 2], us[loops + 3]});
#endif
  return rows;
}

// The filters' table and the loop passes' table under it.
std::string tables(const std::vector<double>& us, const std::vector<LoopRow>& loops) {
  const bool avx2 = simd_paths_active();
  std::ostringstream text;
  text << "## Filters and the loop passes that run them\n\n"
       << "Written by `bench/filter_targets`: every form in one process, taking turns in " << rounds << " rounds of "
       << calls << " calls, medians. Filters over a frame FastRotateScale drew at the start-up view"
       << (!avx2 ? "; this processor has no AVX2, so the selected forms are the portable ones"
           : simd_level() >= SimdLevel::avx512 ? "; the selected forms are the AVX-512 wavefront"
                                               : "; the selected forms are the AVX2 wavefront")
       << ". A loop pass before is the pass with the plain filter, after with the filter the program selects.\n\n"
       << "| filter | plain | portable | selected | selected against plain |\n|---|---|---|---|---|\n";
  for (std::size_t f = 0; f < std::size(filters); ++f)
    text << "| " << filters[f].name << " | " << fixed(us[3 * f], 1) << " µs | " << fixed(us[3 * f + 1], 1) << " µs | "
         << fixed(us[3 * f + 2], 1) << " µs | " << fixed(us[3 * f] / us[3 * f + 2], 2) << "× |\n";
  text << "\n| headless loop pass | before (plain filter) | after (selected filter) | after against before |\n"
          "|---|---|---|---|\n";
  for (const LoopRow& r : loops)
    text << "| " << r.label << " | " << fps_cell(r.before) << " | " << fps_cell(r.after) << " | "
         << fixed(r.before / r.after, 2) << "× |\n";
  return text.str();
}

// The rows this program gives the table of targets.
std::string target_rows(const std::vector<double>& us, const std::vector<LoopRow>& loops) {
  std::ostringstream rows;
  for (std::size_t f = 0; f < std::size(filters); ++f) {
    const double r = us[3 * f] / us[3 * f + 2];
    rows << "| selected form against the plain one | " << filters[f].name << " | " << fixed(r, 2) << "× ("
         << fixed(us[3 * f + 2], 1) << " µs against " << fixed(us[3 * f], 1) << " µs, " << filter_form() << ") | ≥ "
         << fixed(needed(filters[f]), 1) << "× | " << (r >= needed(filters[f]) ? "yes" : "no") << " |\n";
  }
  for (const LoopRow& r : loops) {
    const double gain = r.before / r.after;
    rows << "| headless loop pass with the selected filter against the plain one | " << r.label << " | "
         << fixed(gain, 2) << "× (" << grouped(1e6 / r.after) << " fps against " << grouped(1e6 / r.before)
         << " fps) | > 1.0× | " << (gain > 1.0 ? "yes" : "no") << " |\n";
  }
  return rows.str();
}

// All of it to the report; the tables (with the targets where no rows file is asked
// for) and the rows to their files. False where anything could not be written.
bool write_results(int report_fd, const Paths& paths, const std::string& text, const std::string& rows) {
  const std::string s = text + "\n| target | filter or loop | measured | goal | met |\n|---|---|---|---|---|\n" + rows;
  bool written = ::write(report_fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  for (const auto& [path, content] :
       {std::pair{paths.out, paths.rows.empty() ? s : text}, std::pair{paths.rows, rows}}) {
    if (path.empty()) continue;
    std::ofstream out(path);
    out << content;
    if (!out) {
      std::fprintf(stderr, "filter_targets: cannot write %s\n", path.c_str());
      written = false;
    }
  }
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  Paths paths;
  if (!read_arguments(argc, argv, paths)) return 64;
  // The table keeps the real standard output; the compact program's readout, which its
  // pass writes every frame, goes to /dev/null as in a headless run.
  const int report_fd = set_report_aside("filter_targets");
  if (report_fd < 0) return 1;

  bench_machine_start();
  FastRotateScale(bench_views[0].scale, bench_views[0].angle);
  PixtwirlLoop before = pixtwirl_loop(no_filter), after = pixtwirl_loop(filter_for_key('2'));
  const std::vector<double> us = time_in_turns(forms_in_turn(before, after));
  const std::vector<LoopRow> loops = loop_rows(us);
  const bool written = write_results(report_fd, paths, tables(us, loops), target_rows(us, loops));
  std::fflush(nullptr);
  dos_exit(written ? 0 : 1);
}
