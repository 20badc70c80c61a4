// The benchmark program: every engine (through the one engine table), filter, the copy, the
// loader, each program's loop pass and the peer libraries, on the bundled test card; then,
// with --out, the medians of the runs and what the tables are built from, as tab-separated
// files in DIR (bench_rows.h) that bench/report.py lays out.
//
//   twirl_bench [--out=DIR] [Google Benchmark options]
//
// The programs' own console output (twirlite's readout) goes to /dev/null, as a headless
// run sends it nowhere a person reads; the report goes to the original standard output.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "bench/bench_rows.h"
#include "frame/fast_paths.h"
#include "frame/frame.h"
#include "platform/dos.h"

namespace {

// A stream onto a file descriptor, so the report can keep the standard output that the
// programs' console no longer reaches.
class FdBuf final : public std::streambuf {
 public:
  explicit FdBuf(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type ch) override {
    if (ch == traits_type::eof()) return traits_type::not_eof(ch);
    const char c = static_cast<char>(ch);
    return write_all(&c, 1) ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override { return write_all(s, n) ? n : 0; }

 private:
  bool write_all(const char* s, std::streamsize n) {
    while (n > 0) {
      const ssize_t done = ::write(fd_, s, static_cast<std::size_t>(n));
      if (done <= 0) return false;
      s += done;
      n -= done;
    }
    return true;
  }
  int fd_;
};

// Passes everything to the console reporter and keeps each benchmark's median time.
class CollectingReporter final : public benchmark::ConsoleReporter {
 public:
  explicit CollectingReporter(bool colour) : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = ns;
      } else {
        samples_[name].push_back(ns);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Median per benchmark: the library's own where it computed one, else of the runs seen.
  std::map<std::string, double> medians() const {
    std::map<std::string, double> out = medians_;
    for (auto [name, times] : samples_) {
      if (out.count(name)) continue;
      std::sort(times.begin(), times.end());
      const std::size_t n = times.size();
      out[name] = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }
    return out;
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--out=", 6) == 0) dir = argv[i] + 6;
    else args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());

  // The report keeps the real standard output; the programs' console gets /dev/null.
  const int report_fd = set_report_aside("twirl_bench");
  if (report_fd < 0) return 1;
  FdBuf report_buf(report_fd);
  std::ostream report(&report_buf);

  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  bench_machine_start();
  register_frame_benchmarks();
  register_peer_benchmarks();
  register_twirlite_benchmarks();

  // Colour only for a person at a terminal, as the library's own reporter does.
  CollectingReporter reporter(::isatty(report_fd) != 0);
  reporter.SetOutputStream(&report);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  report << std::flush;
  const bool written = dir.empty() || write_bench_rows(dir, reporter.medians());
  // The stand-in machine's exit actions (the tick thread, the terminal) run on the way out.
  std::fflush(nullptr);
  dos_exit(written ? 0 : 1);
}
