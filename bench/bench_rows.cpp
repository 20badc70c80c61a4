/*
 * Turns the results of a benchmark run into six tab-separated tables in one directory. The medians
 * come in as an argument, while the set-up facts are read from the notes shared through bench_env,
 * so the call belongs after the benchmarks have run. The engine, filter and view tables are walked
 * directly, and the machine's facts are gathered at the moment of writing. Failure to write one
 * table does not stop the others; it only turns the result false.
 */
#include "bench/bench_rows.h"

#include <sched.h>
#include <sys/utsname.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_env.h"
#include "frame/engines.h"
#include "frame/fast_paths.h"
#include "frame/filters.h"

namespace {

// Takes the first "model name" line and drops the colon and the space after it, so "model name :
// X" gives "X". Without such a line the fallback text is returned.
std::string cpu_model() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line))
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  return "unknown processor";
}

// The machine the figures come from: the facts of the table's heading.
Tsv machine_rows() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::string pinned = "not pinned";
  // Pinned means that the affinity mask holds exactly one CPU, so the loop finds a single number.
  // A failed call leaves "not pinned".
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) pinned = "pinned to CPU " + std::to_string(c);
  utsname un{};
  uname(&un);
  char date[32];
  const std::time_t now = std::time(nullptr);
  // The date is in UTC, so it can differ from the local day.
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
#if defined(__x86_64__) || defined(__i386__)
  const char* const avx2 = __builtin_cpu_supports("avx2") ? "yes" : "no";
  const char* const avx512f = __builtin_cpu_supports("avx512f") ? "yes" : "no";
  const char* const vbmi = __builtin_cpu_supports("avx512vbmi") ? "yes" : "no";
#else
  const char* const vbmi = "no (not x86)";
  const char* const avx2 = "no (not x86)";
  const char* const avx512f = "no (not x86)";
#endif
#if defined(__clang__)
  // Clang is tested first because it defines __VERSION__ too and would otherwise be reported as
  // GCC.
  const std::string compiler = std::string("Clang ") + __clang_version__;
#else
  const std::string compiler = std::string("GCC ") + __VERSION__;
#endif
  return {{"setting", "value"},
          {{"processor", cpu_model()},
           {"cpus", std::to_string(std::thread::hardware_concurrency())},
           {"avx2", avx2},
           {"avx512f", avx512f},
           {"avx512vbmi", vbmi},
           {"pinned", pinned},
           {"system", std::string(un.sysname) + ' ' + un.release + ' ' + un.machine},
           {"compiler", compiler},
           {"level", simd_level_name(simd_level())},
           {"processor_level", simd_level_name(processor_simd_level())},
           {"filters", simd_paths_active() ? "AVX2" : "portable"},
           {"date", date},
           {"window_pixels", std::to_string(window_pixels)},
           {"lite_window_pixels", std::to_string(lite_window_pixels)}}};
}

}  // namespace

bool write_bench_rows(const std::string& dir, const std::map<std::string, double>& medians) {
  Tsv times{{"benchmark", "ns"}, {}};
  for (const auto& [name, ns] : medians) times.rows.push_back({name, tsv_number(ns)});
  Tsv notes{{"key", "value"}, {}};
  for (const auto& [key, value] : noted_all()) notes.rows.push_back({key, value});
  // What the benchmarks' names are made of, in the tables' order: an engine with a faster
  // form has a selected row; a filter whose compact form is another function has a row
  // "<name>199" (the compact program's 199 columns).
  Tsv engines{{"engine", "key", "faster"}, {}};
  // The key is a single character, hence the one-character string; equal draw and reference
  // pointers mean there is no faster form.
  for (const EngineEntry& e : engine_table)
    engines.rows.push_back({e.name, std::string(1, e.key), e.draw != e.reference ? "yes" : "no"});
  Tsv filters{{"filter", "compact"}, {}};
  for (const FilterEntry& f : filter_table) filters.rows.push_back({f.name, f.compact != f.run ? "yes" : "no"});
  Tsv views{{"view", "title"}, {}};
  for (const BenchView& v : bench_views) views.rows.push_back({v.name, v.title});
  bool written = true;
  // The write stands before "&& written", so short-circuiting cannot skip a later table after an
  // earlier one fails.
  for (const auto& [name, tsv] : {std::pair{"bench_times.tsv", &times}, std::pair{"bench_notes.tsv", &notes},
                                  std::pair{"bench_engines.tsv", &engines}, std::pair{"bench_filters.tsv", &filters},
                                  std::pair{"bench_views.tsv", &views}})
    written = tsv->write("twirl_bench", dir + "/" + name) && written;
  const Tsv machine = machine_rows();
  return machine.write("twirl_bench", dir + "/bench_machine.tsv") && written;
}
