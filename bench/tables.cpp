/*
 * Turns the median times of a benchmark run into one Markdown report, headed by a description of
 * the machine. Times are looked up by names put together from an engine, peer or filter, a form
 * and a view, so the names built here must match those the benchmarks were registered under. A
 * time that was not measured travels as NaN through the arithmetic and comes out as a dash, so
 * sections need few checks of their own. Forms, output sizes and texel differences come from the
 * notes, which must be taken before the report is built. The sections only read, and do not depend
 * on each other's order.
 */
#include "bench/tables.h"

#include <sched.h>
#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_env.h"
#include "frame/engines.h"
#include "frame/filters.h"
#include "frame/fast_paths.h"

namespace {

// Each name is the middle part of "peer/<name>/<view>" and of the peer's notes, and also the title
// shown in the tables, so it must be spelt as in the registration. A peer that was not built stays
// in this list; the tables leave it out when its start-up benchmark has no time.
const std::vector<std::string> peers = {"warpAffine", "pixman", "rotozoomSurface", "Halide", "Halide float"};
// The benchmarks' names of the filter table's rows (frame_bench.cpp): each row, and where its
// compact form is another function, that form as "<name>199" (the compact program's 199
// columns); the loop passes' columns, no filter first.
std::vector<std::string> filter_names() {
  std::vector<std::string> names;
  for (const FilterEntry& f : filter_table) names.push_back(f.name);
  // Rows with a compact form of their own come after the full set of plain names, not beside their
  // plain row. Where both pointers are the same function, a second row would only repeat the
  // first.
  for (const FilterEntry& f : filter_table)
    if (f.compact != f.run) names.push_back(std::string(f.name) + "199");
  return names;
}

// The last part of the loop benchmarks' names, in the order of the columns. loops() writes its
// heading from filter_table separately, so the two must keep the same order or times would stand
// under the wrong filter.
std::vector<std::string> smoothing_columns() {
  std::vector<std::string> columns = {"none"};
  for (const FilterEntry& f : filter_table) columns.push_back(f.name);
  return columns;
}

// Digits after the point are the caller's choice: 0.6025 with 2 gives "0.60". NaN and infinity
// both become a dash, which covers a missing time and a division by zero alike.
std::string fixed(double v, int digits) {
  if (!std::isfinite(v)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// Whole numbers with thousands separated, for frame rates.
std::string grouped(double v) {
  // Checked before rounding, because llround has no defined result for NaN or infinity. A missing
  // time reaches this point as 1e9 / NaN.
  if (!std::isfinite(v)) return "-";
  std::string digits = std::to_string(static_cast<long long>(std::llround(v)));
  // Commas go in from the right, so the positions still to come on the left do not shift. For
  // 1234567 the first goes in at 4, giving "1234,567", and the next at 1, giving "1,234,567"; with
  // three digits the loop does not run. Expects no minus sign, which would be counted as a digit.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

// Writes each section of the report as a string of its own from one shared map of medians. The
// small lookups at the top decide what a missing benchmark looks like; the sections build names
// and rely on them.
class Tables {
 public:
  explicit Tables(const std::map<std::string, double>& medians) : medians_(medians) {}

  // Median nanoseconds per iteration, NaN when the benchmark did not run.
  double ns(const std::string& name) const {
    const auto it = medians_.find(name);
    return it == medians_.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
  }
  bool has(const std::string& name) const { return medians_.count(name) != 0; }

  // "24.1 µs · 41,494 fps · 0.60 ns/px"
  std::string frame_cell(const std::string& name, int pixels) const {
    // With t = 24100 ns and 40,000 pixels: 24100 / 1000 = 24.1 µs, 1e9 / 24100 = 41,494 frames per
    // second, and 24100 / 40000 = 0.60 ns per pixel. The pixel count must be that of the window
    // the benchmark drew, or the last figure is wrong while the others still look right.
    const double t = ns(name);
    if (!std::isfinite(t)) return "-";
    return fixed(t / 1000, 1) + " µs · " + grouped(1e9 / t) + " fps · " + fixed(t / pixels, 2) + " ns/px";
  }

  // Three tables from the same benchmarks: times per frame, the gain of the selected form over the
  // plain one, and the gain over each lower level. The third is written only if some lower level
  // was measured.
  std::string engines() const {
    std::ostringstream out;
    out << "### Engines and peers: time per frame\n\n"
        << "Medians. The selected form is what the loop runs (`engine_table[engine].draw`); where it "
           "falls back to the plain form for a view, the cell says so. ns/px is per window pixel "
           "(40,000; FixedRotateScale 40,200).\n\n| engine | form |";
    for (const BenchView& v : bench_views) out << ' ' << v.title << " |";
    out << "\n|---|---|";
    // Markdown takes the rows as a table only if this separator line has as many cells as the
    // heading, so it must count the same views as the loop above.
    for (int i = 0; i < bench_view_count; ++i) out << "---|";
    out << '\n';
    for (const EngineEntry& e : engine_table) {
      const std::string base = std::string("engine/") + e.name + "/";
      out << "| " << e.name << " | reference |";
      for (const BenchView& v : bench_views)
        out << ' ' << frame_cell(base + "reference/" + v.name, window_pixels) << " |";
      out << '\n';
      // Equal pointers mean the engine has a single form, already shown in the reference row;
      // there is nothing selected to list.
      if (e.draw == e.reference) continue;
      out << "| " << e.name << " | selected |";
      for (const BenchView& v : bench_views) {
        const std::string form = noted(std::string("form/") + e.name + "/" + v.name);
        out << ' ' << frame_cell(base + "selected/" + v.name, window_pixels) << " (" << form << ") |";
      }
      out << '\n';
      level_rows(out, e.name, window_pixels);
    }
    // FixedRotateScale is looked up by name instead of through engine_table, and its start-up time
    // stands for the whole set of views. Its rows divide by lite_window_pixels, since its window
    // differs in size from the other engines'.
    if (has("engine/FixedRotateScale/reference/startup")) {
      out << "| FixedRotateScale (twirlite) | reference |";
      for (const BenchView& v : bench_views)
        out << ' ' << frame_cell(std::string("engine/FixedRotateScale/reference/") + v.name, lite_window_pixels)
            << " |";
      out << '\n';
      if (has("engine/FixedRotateScale/selected/startup")) {
        out << "| FixedRotateScale (twirlite) | selected |";
        for (const BenchView& v : bench_views)
          out << ' ' << frame_cell(std::string("engine/FixedRotateScale/selected/") + v.name, lite_window_pixels)
              << " (" << noted(std::string("form/FixedRotateScale/") + v.name) << ") |";
        out << '\n';
        // The benchmark name and the row title differ here, so the title is passed separately;
        // used as a name, it would find no time.
        level_rows(out, "FixedRotateScale", lite_window_pixels, "FixedRotateScale (twirlite)");
      }
    }
    for (const std::string& p : peers) {
      if (!has("peer/" + p + "/startup")) continue;
      out << "| " << p << " | peer |";
      for (const BenchView& v : bench_views)
        out << ' ' << frame_cell("peer/" + p + "/" + v.name, window_pixels) << " |";
      out << '\n';
    }
    if (!has("engine/FixedRotateScale/reference/startup"))
      out << "\nFixedRotateScale: not measured, twirlite's library is not in this tree.\n";

    out << "\n### Selected form against the plain one (plain time / selected time)\n\n| engine |";
    for (const BenchView& v : bench_views) out << ' ' << v.title << " |";
    out << "\n|---|";
    for (int i = 0; i < bench_view_count; ++i) out << "---|";
    out << '\n';
    for (const EngineEntry& e : engine_table) {
      if (e.draw == e.reference) continue;
      out << "| " << e.name << " |";
      for (const BenchView& v : bench_views) {
        const std::string base = std::string("engine/") + e.name + "/";
        // Plain over selected, so above 1 the selected form is faster: 60 µs against 24 µs gives
        // 2.50×. If either time is missing the quotient is NaN and the cell shows a dash before
        // the sign.
        out << ' ' << fixed(ns(base + "reference/" + v.name) / ns(base + "selected/" + v.name), 2) << "× |";
      }
      out << '\n';
    }
    if (has("engine/FixedRotateScale/selected/startup")) {
      out << "| FixedRotateScale (twirlite) |";
      for (const BenchView& v : bench_views) {
        const std::string base = "engine/FixedRotateScale/";
        out << ' ' << fixed(ns(base + "reference/" + v.name) / ns(base + "selected/" + v.name), 2) << "× |";
      }
      out << '\n';
    }

    // Each lower level against the selected one, where the machine has more than one.
    std::vector<std::pair<std::string, std::string>> measured;  // (benchmark name, row title)
    // Engines are added without asking whether they have lower levels; those with no such
    // benchmark drop out at the test for any measured view below.
    for (const EngineEntry& e : engine_table) measured.push_back({e.name, e.name});
    measured.push_back({"FixedRotateScale", "FixedRotateScale (twirlite)"});
    // Rows are gathered apart from the report, so that the heading can be left out when none turn
    // up.
    std::ostringstream levels;
    for (const auto& [name, title] : measured)
      for (const SimdLevel level : {SimdLevel::avx2, SimdLevel::none}) {
        const std::string base = "engine/" + name + "/";
        bool any = false;
        for (const BenchView& v : bench_views) any = any || has(base + simd_level_name(level) + "/" + v.name);
        if (!any) continue;
        levels << "| " << title << " | " << simd_level_name(level) << " |";
        for (const BenchView& v : bench_views) {
          const std::string lower = base + simd_level_name(level) + "/" + v.name;
          // Lower level's time over the selected one's: 48 µs against 24 µs gives 2.00×. The test
          // for the benchmark comes first so that an absent figure is a bare dash without the
          // sign.
          levels << ' ' << (has(lower) ? fixed(ns(lower) / ns(base + "selected/" + v.name), 2) + "×" : "-") << " |";
        }
        levels << '\n';
      }
    if (!levels.str().empty()) {
      out << "\n### Selected level (" << simd_level_name(simd_level())
          << ") against each lower one (lower level's time / selected time)\n\n"
             "Each level forced in turn in the same run, as TWIRL_SIMD sets it; a level whose form is "
             "the plain one or the selected one at a view has no figure there.\n\n| engine | level |";
      for (const BenchView& v : bench_views) out << ' ' << v.title << " |";
      out << "\n|---|---|";
      for (int i = 0; i < bench_view_count; ++i) out << "---|";
      out << '\n' << levels.str();
    }
    return out.str();
  }

  // An engine's rows at the levels below the selected one that have a form of their own.
  void level_rows(std::ostringstream& out, const std::string& name, int pixels, const std::string& title = "") const {
    // Appends to the caller's table, so its rows must have the same cells as the heading in
    // engines(): name, form, then one per view. A level with no benchmark at any view gives no row
    // at all.
    for (const SimdLevel level : {SimdLevel::avx2, SimdLevel::none}) {
      const std::string at = name + "/" + simd_level_name(level) + "/";
      bool any = false;
      for (const BenchView& v : bench_views) any = any || has("engine/" + at + v.name);
      if (!any) continue;
      out << "| " << (title.empty() ? name : title) << " | " << simd_level_name(level) << " |";
      for (const BenchView& v : bench_views) {
        // A view without its own benchmark gets a bare dash; going on would add brackets for a
        // form that was not measured.
        if (!has("engine/" + at + v.name)) {
          out << " - |";
          continue;
        }
        out << ' ' << frame_cell("engine/" + at + v.name, pixels) << " (" << noted("form/" + at + v.name) << ") |";
      }
      out << '\n';
    }
  }

  // The engine's time at a view: its selected form where it has one.
  double engine_ns(const EngineEntry& e, const BenchView& v) const {
    // The choice rests on the table's pointers, not on which benchmarks ran, so an engine with a
    // faster form gives NaN if its selected benchmark is absent, and not its plain time.
    return ns(std::string("engine/") + e.name + (e.draw == e.reference ? "/reference/" : "/selected/") + v.name);
  }

  // Joins two sources under one key, "<peer>/<view>": the medians give the time, the notes give
  // the texel differences and the output size.
  std::string peer_details() const {
    std::ostringstream out;
    out << "### Peers: what they draw\n\n"
        << "Texels are compared by drawing from pictures that encode each texel's column and row. "
           "rotozoomSurface draws the whole turned picture; its window is the 200x200 square about "
           "the centre of its output, and its time per output pixel is given too.\n\n"
        << "| peer | view | window pixels taking another texel than FastRotateScale | than the exact "
           "mapping | output | ns per output pixel |\n|---|---|---|---|---|---|\n";
    for (const std::string& p : peers) {
      if (!has("peer/" + p + "/startup")) continue;
      for (const BenchView& v : bench_views) {
        const std::string key = p + "/" + v.name;
        std::string size = noted("size/" + key);
        std::string per_output = "-";
        // A size is noted by a peer that draws into a surface of its own dimensions. With
        // "400x300" and 240000 ns, the cell is 240000 / 120000 = 2.00 ns per output pixel.
        if (!size.empty()) {
          int w = 0, h = 0;
          // Both numbers must be read and their product be positive, or the dash stays and nothing
          // is divided by zero.
          if (std::sscanf(size.c_str(), "%dx%d", &w, &h) == 2 && w * h > 0)
            per_output = fixed(ns("peer/" + key) / (static_cast<double>(w) * h), 2);
        } else {
          // No size noted is taken to mean that the peer draws the window itself; its time per
          // pixel would repeat the ns/px of the engines table, so that cell keeps its dash.
          size = "200x200";
        }
        out << "| " << p << " | " << v.title << " | " << noted("diff/" + key) << " | " << noted("exact/" + key) << " | "
            << size << " | " << per_output << " |\n";
      }
    }
    return out.str();
  }

  std::string ratios() const {
    std::ostringstream out;
    // The list of views in this text is fixed, while the cells follow bench_views; a view added,
    // removed or moved there needs the same change here.
    out << "### Each engine against each peer (peer time / engine time; above 1 the engine is faster)\n\n"
        << "Per cell the four views in order: start-up, key Y, key Z, scale 3.\n\n| engine |";
    for (const std::string& p : peers)
      if (has("peer/" + p + "/startup")) out << ' ' << p << " |";
    out << "\n|---|";
    for (const std::string& p : peers)
      if (has("peer/" + p + "/startup")) out << "---|";
    out << '\n';
    // The engine's time comes in as a function of the view, so that an engine outside engine_table
    // can share the row layout. Peers are skipped by the same test as in the heading, which keeps
    // the columns in line.
    auto row = [&](const std::string& name, auto time_at) {
      out << "| " << name << " |";
      for (const std::string& p : peers) {
        if (!has("peer/" + p + "/startup")) continue;
        out << ' ';
        for (int i = 0; i < bench_view_count; ++i)
          out << (i ? " · " : "") << fixed(ns("peer/" + p + "/" + bench_views[i].name) / time_at(bench_views[i]), 2);
        out << " |";
      }
      out << '\n';
    };
    for (const EngineEntry& e : engine_table) row(e.name, [&](const BenchView& v) { return engine_ns(e, v); });
    if (has("engine/FixedRotateScale/reference/startup"))
      row("FixedRotateScale",
          [&](const BenchView& v) { return ns(std::string("engine/FixedRotateScale/reference/") + v.name); });
    return out.str();
  }

  std::string filters() const {
    std::ostringstream out;
    out << "### Filters: time per frame\n\n"
        << "Over a frame the default engine drew at the start-up view; hyperlinear199 is the compact "
           "program's 199 columns.\n\n| filter | reference | portable | avx2 | selected against "
           "reference |\n|---|---|---|---|---|\n";
    for (const std::string& f : filter_names()) {
      const std::string base = "filter/" + f + "/";
      const double ref = ns(base + "reference");
      // Where no selected benchmark was run, the portable time is used for the ratio in the last
      // column. The avx2 column still looks up the selected benchmark, so it shows a dash in that
      // case.
      const double selected = has(base + "selected") ? ns(base + "selected") : ns(base + "portable");
      out << "| " << f << " | " << frame_cell(base + "reference", window_pixels) << " | "
          << frame_cell(base + "portable", window_pixels) << " | " << frame_cell(base + "selected", window_pixels)
          << " | " << fixed(ref / selected, 2) << "× |\n";
    }
    out << "\n### Copy and loaders\n\n| operation | time |\n|---|---|\n";
    // Pairs of benchmark name and row label. An operation that was not measured is left out
    // instead of getting a dash.
    const std::pair<const char*, const char*> ops[] = {
        {"copycomposite", "copycomposite"},
        {"copycomposite_page16",
         "copycomposite, the frame buffer 16 bytes past the composite in a page (as in twirlite)"},
        {"LoadTestImage", "LoadTestImage"},
        {"LoadBitmap", "LoadBitmap"}};
    for (const auto& [op, label] : ops)
      if (has(std::string("frame/") + op))
        out << "| " << label << " | " << fixed(ns(std::string("frame/") + op) / 1000, 1) << " µs |\n";
    return out.str();
  }

  std::string loops() const {
    std::ostringstream out;
    out << "### Whole loop passes, headless (frames per second)\n\n"
        << "One pass as each program's loop runs it with no key pressed: key test, engine, filter, "
           "copy, turn, and for pixtwirl the frame count with its overlay, for twirlite the readout "
           "(to a transcript, as with no terminal). The view turns as in the program.\n\n"
        << "| program, engine | no filter |";
    for (const FilterEntry& f : filter_table) out << ' ' << f.name << " |";
    out << "\n|---|---|";
    for (int f = 0; f < filter_count; ++f) out << "---|";
    out << '\n';
    // The label is only shown; the base, which must end in a slash, is joined to each column's
    // name to find the time. A pass of 50000 ns reads as 20,000 with 50.0 µs in brackets.
    auto row = [&](const std::string& label, const std::string& base) {
      out << "| " << label << " |";
      for (const std::string& f : smoothing_columns()) {
        const double t = ns(base + f);
        out << ' ' << grouped(1e9 / t) << " (" << fixed(t / 1000, 1) << " µs) |";
      }
      out << '\n';
    };
    for (const EngineEntry& e : engine_table)
      row(std::string("pixtwirl ") + e.key + " " + e.name, std::string("loop/pixtwirl/") + e.name + "/");
    if (has("loop/twirlite/FixedRotateScale/none")) row("twirlite FixedRotateScale", "loop/twirlite/FixedRotateScale/");
    // The closing text's ladder, measured here.
    out << "\nThe ladder of the closing text, measured here (loop, no filter):\n\n    ";
    // The outer loop sets the order of the ladder, which need not be that of engine_table. A key
    // that no engine has adds nothing. The four spaces written before it make Markdown show the
    // line as preformatted text.
    for (char key : {'M', 'F', 'X', 'N', 'A'})
      for (const EngineEntry& e : engine_table)
        if (e.key == key)
          out << key << "=~" << grouped(1e9 / ns(std::string("loop/pixtwirl/") + e.name + "/none")) << "fps ";
    out << "\n";
    return out.str();
  }

  // Compares the run with fixed goals: the fastest engine against three peers, each selected form
  // against its plain one, and two filters against a set gain.
  std::string targets() const {
    std::ostringstream out;
    out << "### Targets\n\n";
    const BenchView& v = bench_views[0];
    const EngineEntry* fastest = nullptr;
    // The first engine is taken without a comparison, so the pointer is set as long as
    // engine_table has an entry; the lines below dereference it unchecked.
    for (const EngineEntry& e : engine_table)
      if (!fastest || engine_ns(e, v) < engine_ns(*fastest, v)) fastest = &e;
    const double t = engine_ns(*fastest, v);
    out << "Fastest engine at the start-up view: " << fastest->name << ", " << fixed(t / 1000, 1) << " µs.\n\n"
        << "| target | needed | measured | met |\n|---|---|---|---|\n";
    const std::pair<const char*, double> wanted[] = {{"warpAffine", 3.0}, {"pixman", 3.5}, {"rotozoomSurface", 6.0}};
    for (const auto& [peer, need] : wanted) {
      // Peer time over engine time: a peer at 84 µs against an engine at 24 µs gives 3.50×, which
      // meets a need of 3.0. A peer that was not built gives NaN, which the isfinite test reports
      // as not measured; the comparison alone would say no.
      const double r = ns(std::string("peer/") + peer + "/startup") / t;
      out << "| fastest engine vs " << peer << " | " << fixed(need, 1) << "× | " << fixed(r, 2) << "× | "
          << (std::isfinite(r) ? (r >= need ? "yes" : "no") : "not measured") << " |\n";
    }
    // Starts at infinity so that the first real ratio replaces it. A NaN ratio is never less than
    // the value held, so pairs with a missing time are passed over without a check.
    double worst = std::numeric_limits<double>::infinity();
    std::string worst_at;
    for (const EngineEntry& e : engine_table) {
      if (e.draw == e.reference) continue;
      for (const BenchView& w : bench_views) {
        // Where the view sends the selected form to the plain one, both run the same code.
        if (noted(std::string("form/") + e.name + "/" + w.name) == "reference") continue;
        const std::string base = std::string("engine/") + e.name + "/";
        const double r = ns(base + "reference/" + w.name) / ns(base + "selected/" + w.name);
        if (r < worst) {
          worst = r;
          worst_at = std::string(e.name) + ", " + w.title;
        }
      }
    }
    // Filters go on with the same minimum, so one row of the report covers engines and filters
    // together, and the place named may be either.
    for (const std::string& f : filter_names()) {
      const std::string base = "filter/" + f + "/";
      const double selected = has(base + "selected") ? ns(base + "selected") : ns(base + "portable");
      const double r = ns(base + "reference") / selected;
      if (r < worst) {
        worst = r;
        worst_at = f;
      }
    }
    out << "| selected form never slower than the plain one (views where it is not the plain one) | 1.00× | worst "
        << fixed(worst, 2) << "× (" << worst_at << ") | " << (worst >= 1.0 ? "yes" : "no") << " |\n";
    // Only the first pair spells out its type: the list's element type is deduced from it, and the
    // second is converted to match.
    for (const auto& [f, need] : {std::pair<const char*, double>{"bilinear", 1.7}, {"trilinear", 1.4}}) {
      const std::string base = std::string("filter/") + f + "/";
      const double selected = has(base + "selected") ? ns(base + "selected") : ns(base + "portable");
      const double r = ns(base + "reference") / selected;
      out << "| " << f << " selected vs plain | " << fixed(need, 1) << "× | " << fixed(r, 2) << "× | "
          << (r >= need ? "yes" : "no") << " |\n";
    }
    return out.str();
  }

 private:
  // A reference, not a copy: the map must outlive this object. build_tables keeps to this by using
  // the object only while its own argument is alive.
  const std::map<std::string, double>& medians_;
};

// Takes the first line that begins with "model name", since the file repeats it for each logical
// processor. The text starts two characters after the colon, past the colon and its space. Where
// the file or the line does not exist, the fallback text is returned.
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

}  // namespace

std::string machine_description() {
  std::ostringstream out;
  cpu_set_t set;
  CPU_ZERO(&set);
  std::string pinned = "not pinned";
  // Process 0 means the calling thread. Only a mask with exactly one CPU counts as pinned, and the
  // loop then finds its number; a failed call or a wider mask leaves "not pinned".
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) pinned = "pinned to CPU " + std::to_string(c);
  // Zeroed first, so that the fields read as empty strings should uname fail.
  utsname un{};
  uname(&un);
  char date[32];
  const std::time_t now = std::time(nullptr);
  // The date is in UTC, so near midnight it can differ from the local one.
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
#if defined(__x86_64__) || defined(__i386__)
  // The builtin exists for x86 only, so the other branch must define the same three names for the
  // text below.
  const char* const avx2 = __builtin_cpu_supports("avx2") ? "yes" : "no";
  const char* const avx512f = __builtin_cpu_supports("avx512f") ? "yes" : "no";
  const char* const vbmi = __builtin_cpu_supports("avx512vbmi") ? "yes" : "no";
#else
  const char* const vbmi = "no (not x86)";
  const char* const avx2 = "no (not x86)";
  const char* const avx512f = "no (not x86)";
#endif
  // The optimisation flags are fixed text, not read from the build, and have to be changed along
  // with it. The compiler's name and version do come from its own macros.
  out << "- processor: " << cpu_model() << ", " << std::thread::hardware_concurrency() << " logical CPUs; AVX2 " << avx2
      << ", AVX-512F " << avx512f << ", AVX-512 VBMI " << vbmi << "; " << pinned << "\n"
      << "- system: " << un.sysname << ' ' << un.release << ' ' << un.machine << "\n"
      << "- compiler: "
#if defined(__clang__)
      << "Clang " << __clang_version__
#else
      << "GCC " << __VERSION__
#endif
      << ", -O3 (Release), -ffp-contract=off\n"
      << "- forms: level " << simd_level_name(simd_level()) << " of the processor's "
      << simd_level_name(processor_simd_level())
      << " (TWIRL_SIMD; avx512: the 16.16 engines by tiles and byte permutes, the per-pixel engines in eight "
         "doubles, the rest as with avx2); the filters take the "
      << (simd_paths_active() ? "AVX2" : "portable") << " forms\n- date: " << date << "\n";
  return out.str();
}

// The notes are read while the sections are written, so call this after the benchmarks have
// finished; anything noted later is not in the report.
std::string build_tables(const std::map<std::string, double>& medians) {
  const Tables t(medians);
  std::ostringstream out;
  out << "## Benchmark\n\n"
      << machine_description() << '\n'
      << t.engines() << '\n'
      << t.peer_details() << '\n'
      << t.ratios() << '\n'
      << t.filters() << '\n'
      << t.loops() << '\n'
      << t.targets();
  return out.str();
}
