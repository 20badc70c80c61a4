// The filters against their plain forms, and what that gives a whole pass of each loop:
//
//   filter_targets [--out=DIR]
//
// Every form runs in the same process and they take turns, round after round, so a machine
// that slows down or speeds up meanwhile slows them all alike; each figure is the median of
// the rounds. The loop pass "before" is the pass as it was with the plain filter: the
// program's pass without a filter followed by the filter's plain form, which is the same
// work in another order. The figures go to standard output and, with --out, to
// DIR/filters.tsv and DIR/loops.tsv, tab-separated; bench/report.py lays out the tables and
// the filters' rows of the table of targets from them.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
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

PixtwirlLoop pixtwirl_loop(int smoothing) {
  PixtwirlLoop loop = pixtwirl_start;
  loop.smoothing = static_cast<std::int16_t>(smoothing);
  return loop;
}

// --out=DIR: the folder for filters.tsv and loops.tsv; false on anything else, with the
// usage said.
bool read_arguments(int argc, char** argv, std::string& dir) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--out=", 6) == 0 && argv[i][6] != '\0') {
      dir = argv[i] + 6;
    } else {
      std::fprintf(stderr, "usage: filter_targets [--out=DIR]\n");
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

// The filters' rows: microseconds a call of each form, the form the program selects, what
// the selected form is to reach, and the run's shape (the selected forms' level, the rounds
// and calls) that the table's heading tells.
Tsv filter_rows(const std::vector<double>& us) {
  const char* selected = !simd_paths_active() ? "portable" : simd_level() >= SimdLevel::avx512 ? "avx512" : "avx2";
  Tsv out{{"filter", "plain_us", "portable_us", "selected_us", "form", "goal", "selected", "rounds", "calls"}, {}};
  for (std::size_t f = 0; f < std::size(filters); ++f)
    out.rows.push_back({filters[f].name, tsv_number(us[3 * f]), tsv_number(us[3 * f + 1]), tsv_number(us[3 * f + 2]),
                        filter_form(), tsv_number(needed(filters[f])), selected, std::to_string(rounds),
                        std::to_string(calls)});
  return out;
}

// The loop passes' rows: microseconds a pass before (plain filter) and after (selected).
Tsv loop_row_table(const std::vector<LoopRow>& loops) {
  Tsv out{{"loop", "before_us", "after_us"}, {}};
  for (const LoopRow& r : loops) out.rows.push_back({r.label, tsv_number(r.before), tsv_number(r.after)});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  if (!read_arguments(argc, argv, dir)) return 64;
  // The table keeps the real standard output; the compact program's readout, which its
  // pass writes every frame, goes to /dev/null as in a headless run.
  const int report_fd = set_report_aside("filter_targets");
  if (report_fd < 0) return 1;

  bench_machine_start();
  FastRotateScale(bench_views[0].scale, bench_views[0].angle);
  PixtwirlLoop before = pixtwirl_loop(no_filter), after = pixtwirl_loop(filter_for_key('2'));
  const std::vector<double> us = time_in_turns(forms_in_turn(before, after));
  const std::vector<LoopRow> loops = loop_rows(us);
  const Tsv filter_tsv = filter_rows(us), loop_tsv = loop_row_table(loops);
  const std::string text = filter_tsv.text() + "\n" + loop_tsv.text();
  bool written = ::write(report_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (!dir.empty())
    written = filter_tsv.write("filter_targets", dir + "/filters.tsv") &&
              loop_tsv.write("filter_targets", dir + "/loops.tsv") && written;
  std::fflush(nullptr);
  dos_exit(written ? 0 : 1);
}
