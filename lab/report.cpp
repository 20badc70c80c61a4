/*
 * Runs the engines without a screen over the ladder's views and reports how exact and how fast
 * they are. lab_report checks the options, loads the picture and gathers built-in and added
 * engines into one list of Entry. At a view it first finds which texels the engines take and
 * counts the differences, then times them in turn, which leaves one Row per engine and view. The
 * rows are then printed, summed up, compared with another engine or an earlier report, and handed
 * to the chart script. The engines share texture and composite, so a frame must be read before the
 * next draw.
 */
#include "lab/report.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "files/file_out.h"
#include "frame/frame.h"
#include "image/load_test_image.h"
#include "lab/engine_process.h"
#include "lab/png.h"
#include "ladder/ladder_views.h"
#include "ladder/texel_map.h"
#include "platform/dos.h"
#include "screen/text_font.h"
#include "text/shown_text.h"
#include "text/whole_number.h"

namespace {

constexpr int window_pixels = window_columns * window_rows;
// A slow engine's draws at one view stop at this much time, after three.
constexpr double view_budget_us = 200000;
// Rounds count from 0, so rounds 0, 1 and 2 are timed whatever they cost, and the budget is looked
// at from round 3 on.
constexpr int min_rounds = 3;
// An engine that faults this often is not drawn again.
constexpr int most_faults = 5;
// Exit codes of a report that ran to its end: an engine faulted, or an output could not be
// written. The second wins where both hold.
constexpr int exit_faulty = 3, exit_unwritten = 74;

// One engine at one view. A count of -1 means not counted. A fault while timing clears drawn but
// leaves off as it was, so readers must test drawn first.
struct Row {
  bool drawn = false;
  int off = -1, off_against = -1;
  double us = 0, spread = 0;
  int rounds = 0;
  std::string form, fault;
  double ratio = 0;  // to the baseline; 0 where it has none
};

// An engine of either kind: a built-in one has draw, an added one that loaded has process. rows
// runs parallel to the list of views, one row per view even where nothing was drawn; samples holds
// the times of the current view and is emptied for the next.
struct Entry {
  std::string name, file, flags, mapping;
  EngineFunction draw = nullptr;
  const char* (*form)(float, float) = nullptr;
  std::shared_ptr<EngineProcess> process;
  bool rounded = false, added = false;
  std::string load_fault;  // it never loaded
  std::string first_fault;
  int faults = 0;
  int unlike_views = 0;   // views where its frame was not the picture at its texels
  std::vector<Row> rows;  // per view
  std::vector<double> samples;
};

// Names, paths and faults pass through here on their way out. The baseline lookup uses it on the
// name too, because the earlier report was written with it.
std::string in_line(const std::string& s) { return text::shown_in_line(s); }

// TWIRL_BENCH_CPU: the core every measurement runs on, as the benchmarks take it. The
// engines' processes are made after this and run there too.
bool pin(std::string& error) {
  const char* text = std::getenv("TWIRL_BENCH_CPU");
  if (!text || !*text) return true;
  unsigned long long cpu = 0;
  // The limit keeps the number within the bits of a cpu_set_t, which CPU_SET writes to below.
  if (!text::whole_number(text, CPU_SETSIZE - 1, cpu)) {
    error = std::string("TWIRL_BENCH_CPU: not a processor number: '") + in_line(text) + "'";
    return false;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<int>(cpu), &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    error = std::string("TWIRL_BENCH_CPU: cannot run on processor ") + in_line(text) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Other characters become '_', so "a/b 2" gives "a_b_2" and no slash can lead to another folder.
// Different names can come out the same; the caller tells them apart with a number.
std::string file_name_part(const std::string& name) {
  std::string out;
  // The cast matters: isalnum is undefined for the negative values a plain char can have.
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
  return out.substr(0, 80);
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const std::size_t lo = static_cast<std::size_t>(at);
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

// One draw of the engine at the view into composite's window; "" or the fault.
std::string draw_once(Entry& e, float scale, float angle, double* us) {
  // A built-in engine is called directly and writes to composite itself. The clock stands right
  // around the call, and no fault can come back from here.
  if (!e.process) {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    e.draw(scale, angle);
    if (us) *us = std::chrono::duration<double, std::micro>(clock::now() - t0).count();
    return "";
  }
  // The picture is handed over before each draw, so the process works from what texture holds now.
  e.process->set_picture(texture);
  const DrawOutcome o = e.process->draw(scale, angle, [] {
    dos_check_break();
    return false;
  });
  // The window goes to the same place in composite where a built-in engine leaves it, so callers
  // read both kinds alike. The rest of composite stays as it was.
  if (o.drawn)
    for (int i = 0; i < window_rows; ++i)
      std::memcpy(composite + i * screen_width + window_left, e.process->frame() + i * screen_width + window_left,
                  window_columns);
  // The time is the one the process reports, without the copying here.
  if (us) *us = o.us;
  // A frame that came with a fault counts as a fault. Neither frame nor fault gives "did not
  // draw", so an empty result means success.
  return o.drawn && o.fault.empty() ? "" : o.fault.empty() ? "did not draw" : o.fault;
}

// The engine's window at the view over its dimmed frame, each pixel off the mapping red
// and lone ones ringed, twice the natural size, with a caption under it.
bool write_difference_png(Entry& e, LadderView v, const std::string& path) {
  const TexelMap exact = exact_texels(v.scale, v.angle, e.rounded);
  std::string fault;
  // The callback can be asked for several frames. After the first fault it stops drawing and
  // copies what is there; the map is then worthless, and the test of fault below drops it.
  const TexelMap map = texel_map([&](std::uint8_t* out) {
    if (fault.empty()) fault = draw_once(e, v.scale, v.angle, nullptr);
    for (int i = 0; i < window_rows; ++i)
      std::memcpy(out + i * window_columns, composite + i * screen_width + window_left, window_columns);
  });
  // This further draw leaves in composite the frame whose greys are used below.
  if (fault.empty()) fault = draw_once(e, v.scale, v.angle, nullptr);
  if (!fault.empty()) return false;
  // The caption takes three lines of text, each with two pixels of space, and a margin of four.
  // The picture above it is square.
  constexpr int zoom = 2, size = window_columns * zoom, caption = 3 * (text_cell_height + 2) + 4;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * (size + caption) * 3);
  for (int i = 0; i < window_rows; ++i)
    for (int j = 0; j < window_columns; ++j) {
      const std::size_t k = static_cast<std::size_t>(i) * window_columns + static_cast<std::size_t>(j);
      const std::uint8_t grey = composite[i * screen_width + window_left + j];
      std::uint8_t colour[3];
      // The top three bits of the grey choose one of eight levels: grey 200 gives level 6, so
      // entry 7 where the texel agrees and entry 15, red, where it does not.
      difference_colour((map[k] == exact[k] ? lab_dim_first : lab_red_first) + (grey >> 5), colour);
      for (int dy = 0; dy < zoom; ++dy)
        for (int dx = 0; dx < zoom; ++dx)
          std::memcpy(&rgb[((static_cast<std::size_t>(i) * zoom + dy) * size + j * zoom + dx) * 3], colour, 3);
    }
  // A few lone pixels would be lost in the picture: each is ringed as well, as in the
  // ladder's chart.
  int off = 0;
  for (std::size_t k = 0; k < map.size(); ++k) off += map[k] == exact[k] ? 0 : 1;
  // Above 2,000 pixels off no rings are drawn, and the red pixels stand by themselves. The rings
  // come after the whole picture is filled, or later pixels would paint over them.
  if (off > 0 && off <= 2000)
    for (int i = 0; i < window_rows; ++i)
      for (int j = 0; j < window_columns; ++j) {
        const std::size_t k = static_cast<std::size_t>(i) * window_columns + static_cast<std::size_t>(j);
        if (map[k] == exact[k]) continue;
        // The middle of the enlarged pixel: window column 10 covers columns 20 and 21, so cx is
        // 21.0.
        const double cx = j * zoom + zoom / 2.0, cy = i * zoom + zoom / 2.0;
        for (int y = static_cast<int>(cy) - 8; y <= static_cast<int>(cy) + 8; ++y)
          for (int x = static_cast<int>(cx) - 8; x <= static_cast<int>(cx) + 8; ++x) {
            const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // What remains is a ring about one pixel wide with radius 6. The bounds are tested
            // before px is formed, and the limit of size on y also keeps rings out of the caption.
            if (x < 0 || y < 0 || x >= size || y >= size || r < 5.5 || r > 6.5) continue;
            std::uint8_t* px = &rgb[(static_cast<std::size_t>(y) * size + x) * 3];
            px[0] = 255;
            px[1] = px[2] = 48;
          }
      }
  // The caption: which engine, which view to the last bit, how many pixels against which mapping.
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(size) * caption, 0);
  const std::string lines[3] = {
      text::printable_only(e.name), text::printable_only(exact_view_words(v.scale, v.angle)),
      std::to_string(off) + " px off the " + (e.rounded ? "rounded" : "exact") + " mapping (red)"};
  for (int n = 0; n < 3; ++n)
    draw_text(strip.data(), size, caption, 4, 3 + n * (text_cell_height + 2), lines[n].c_str(), 1);
  // The caption starts right after the size x size pixels of the picture, hence the offset.
  for (std::size_t k = 0; k < strip.size(); ++k)
    std::memset(&rgb[(static_cast<std::size_t>(size) * size + k) * 3], strip[k] ? 255 : 0, 3);
  const std::vector<std::uint8_t> bytes = encode_png(rgb.data(), size, size + caption);
  return files::write_whole_file(path, bytes.data(), bytes.size(), files::Existing::replace);
}

// Empty fields are kept, so column numbers stay true: "a", tab, tab, "b" gives three fields. An
// empty line gives one empty field.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

// An earlier --tsv report's times, by engine and view ("name\tscale\tdegrees"); false
// with the reason.
bool read_baseline(const std::string& path, std::map<std::string, double>& out, std::string& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot read " + in_line(path) + ": " +
            (errno && !S_ISREG(st.st_mode) ? std::strerror(errno) : "not a regular file");
    return false;
  }
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) {
    error = "cannot read " + in_line(path) + ": empty";
    return false;
  }
  const std::vector<std::string> head = split_tabs(line);
  // Columns are found by name, so a report with the extra columns of --against or --baseline can
  // be read as well.
  auto column = [&](const char* name) -> int {
    const auto it = std::find(head.begin(), head.end(), name);
    return it == head.end() ? -1 : static_cast<int>(it - head.begin());
  };
  const int engine = column("engine"), scale = column("scale"), angle = column("angle_degrees"),
            us = column("us_median");
  if (engine < 0 || scale < 0 || angle < 0 || us < 0) {
    error = in_line(path) +
            " is not a twirllab --report --tsv (its first line names no engine, scale, angle_degrees, us_median)";
    return false;
  }
  const int need = std::max({engine, scale, angle, us});
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split_tabs(line);
    // Lines that are too short or have no time, such as those of a faulty engine, are left out.
    // Their views then have no ratio later.
    if (static_cast<int>(f.size()) <= need || f[static_cast<std::size_t>(us)].empty()) continue;
    // The key is the text as printed, not numbers. Scale and angle are written with the digits
    // that give back the same float, so equal views match as strings. If a key comes twice, the
    // later line wins.
    out[f[static_cast<std::size_t>(engine)] + "\t" + f[static_cast<std::size_t>(scale)] + "\t" +
        f[static_cast<std::size_t>(angle)]] = std::strtod(f[static_cast<std::size_t>(us)].c_str(), nullptr);
  }
  return true;
}

// The chart, drawn by the lab's script from the report's rows.
bool draw_chart(const std::string& tsv_text, const std::string& out, std::string& error) {
  const std::string script = lab_data_file("lab_chart.py");
  if (script.empty()) {
    error = "cannot find lab_chart.py (neither installed nor in the source tree)";
    return false;
  }
  // mkdtemp writes the folder's real name over the X's, so this must be a writable array.
  char folder[] = "/tmp/twirllab-chart-XXXXXX";
  if (!::mkdtemp(folder)) {
    error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  const std::string rows = std::string(folder) + "/rows.tsv";
  bool ok = files::write_whole_file(rows, reinterpret_cast<const std::uint8_t*>(tsv_text.data()), tsv_text.size(),
                                    files::Existing::replace);
  if (!ok) error = "cannot write " + rows;
  if (ok) {
    // Puts pending output out first, so that the report's text comes before the script's messages.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    // In the child an exec returns only when it failed, so control falls through to the next
    // attempt and at last to 127. _exit leaves without running the parent's exit handlers.
    if (pid == 0) {
      // Its own messages are for the user: on standard error.
      ::dup2(STDERR_FILENO, STDOUT_FILENO);
      // The system's Python, where the charts' library is installed with it, as for the
      // benchmark charts; else the first on the path.
      if (::access("/usr/bin/python3", X_OK) == 0)
        ::execl("/usr/bin/python3", "python3", script.c_str(), rows.c_str(), out.c_str(), static_cast<char*>(nullptr));
      ::execlp("python3", "python3", script.c_str(), rows.c_str(), out.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    // Waits again when a signal interrupts. The test of pid matters: after a failed fork,
    // waitpid(-1) would wait for some other child, such as an engine's process.
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok)
      error = "cannot draw the chart " + in_line(out) +
              (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127 ? " (no python3)" : "");
  }
  ::unlink(rows.c_str());
  ::rmdir(folder);
  return ok;
}

}  // namespace

// Returns 64 for options it cannot use, 1 for a picture or baseline it cannot read, and otherwise
// the code chosen at the end. The options are checked before the long measuring starts, except
// that an unknown --against is found once the engines are listed.
int lab_report(const std::vector<LabEngine>& built_in, const std::vector<UserEngine>& added,
               const ReportOptions& options) {
  std::string error;
  if (!pin(error)) {
    std::fprintf(stderr, "twirllab: %s\n", error.c_str());
    return 64;
  }
  std::map<std::string, double> baseline;
  if (!options.baseline.empty() && !read_baseline(options.baseline, baseline, error)) {
    std::fprintf(stderr, "twirllab: %s\n", error.c_str());
    return 1;
  }
  // The length test turns away a bare ".png" with no name before it.
  if (!options.chart.empty() &&
      !(options.chart.size() > 4 && (options.chart.ends_with(".png") || options.chart.ends_with(".svg")))) {
    std::fprintf(stderr, "twirllab: --chart writes a .png or a .svg file, not %s\n", in_line(options.chart).c_str());
    return 64;
  }
  // texture and composite point into this, so it must exist before the picture is loaded and last
  // until the final draw for the difference pictures.
  const LabBuffers buffers;
  // Without a picture of the user's: the test card, installed or in the source tree.
  const char* shown = options.picture;
  if (!shown) shown = ::access(TWIRL_TESTCARD, R_OK) == 0 ? TWIRL_TESTCARD : TWIRL_SOURCE_TESTCARD;
  struct stat st;
  if (::stat(shown, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "twirllab: cannot read %s: %s\n", in_line(shown).c_str(),
                 ::stat(shown, &st) != 0 ? std::strerror(errno) : "not a regular file");
    return 1;
  }
  if (LoadTestImage(shown) == 0) {
    std::fprintf(stderr, "twirllab: the file %s does not exist.\n", in_line(shown).c_str());
    return 1;
  }
  // A copy of the loaded picture that the engines are not given. Frames are compared with it, and
  // texture is restored from it after each view.
  std::vector<std::uint8_t> picture(texture, texture + frame_bytes);

  // Built-in engines first, then the added ones in their own order; the search for --against
  // relies on this to get from k to the index in added.
  std::vector<Entry> list;
  for (const LabEngine& e : built_in) {
    Entry x;
    x.name = e.name;
    x.file = "-";
    x.flags = "built in";
    x.mapping = e.rounded ? "round" : "truncate";
    x.draw = e.draw;
    x.form = e.form;
    x.rounded = e.rounded;
    list.push_back(std::move(x));
  }
  for (const UserEngine& u : added) {
    Entry x;
    x.name = u.label.empty() ? u.name : u.label;
    x.file = u.file;
    x.flags = u.built;
    x.rounded = u.rounded;
    x.mapping = u.rounded ? "round" : "truncate";
    x.process = u.process;
    x.added = true;
    x.load_fault = u.fault;
    if (!u.fault.empty()) {
      x.first_fault = u.fault;
      // Starting at the limit keeps an engine that did not load from being drawn, while it still
      // gets a row for each view.
      x.faults = most_faults;
      std::fprintf(stderr, "twirllab: %s %s\n", in_line(x.name).c_str(), in_line(u.fault).c_str());
    }
    list.push_back(std::move(x));
  }
  int against = -1;
  if (!options.against.empty()) {
    // An added engine answers to its label or its own name. The index into added is formed only
    // for added entries, so the subtraction cannot go below zero. Where several match, the last is
    // taken.
    for (std::size_t k = 0; k < list.size(); ++k)
      if (list[k].name == options.against || (list[k].added && added[k - built_in.size()].name == options.against))
        against = static_cast<int>(k);
    if (against < 0) {
      std::fprintf(stderr, "twirllab: --against %s: no engine of that name (", in_line(options.against).c_str());
      for (std::size_t k = 0; k < list.size(); ++k)
        std::fprintf(stderr, "%s%s", k ? ", " : "", in_line(list[k].name).c_str());
      std::fprintf(stderr, ")\n");
      return 64;
    }
  }

  const std::vector<LadderView> views = ladder_views();
  // Books a fault: the first is kept for the summary, the count goes up towards most_faults, and
  // the text with its view comes back for the row.
  auto faulted = [&](Entry& e, const LadderView& v, const std::string& f) {
    const std::string at = f + " at " + exact_view_words(v.scale, v.angle);
    if (e.first_fault.empty()) e.first_fault = at;
    ++e.faults;
    std::fprintf(stderr, "twirllab: %s %s\n", in_line(e.name).c_str(), in_line(at).c_str());
    return at;
  };
  for (const LadderView& v : views) {
    dos_check_break();
    const TexelMap exact = exact_texels(v.scale, v.angle);
    const TexelMap rounded = exact_texels(v.scale, v.angle, /*rounded=*/true);
    // A map left empty means this engine has none at this view; the comparison and the picture
    // check below skip it.
    std::vector<TexelMap> maps(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
      Entry& e = list[k];
      Row r;
      // The row is added even though nothing is drawn, because rows[k] must stay in step with
      // views[k].
      if (e.faults >= most_faults) {
        r.fault = e.load_fault.empty() ? "not drawn after " + std::to_string(most_faults) + " faults" : e.load_fault;
        e.rows.push_back(r);
        continue;
      }
      std::string fault;
      maps[k] = texel_map([&](std::uint8_t* out) {
        if (fault.empty()) fault = draw_once(e, v.scale, v.angle, nullptr);
        for (int i = 0; i < window_rows; ++i)
          std::memcpy(out + i * window_columns, composite + i * screen_width + window_left, window_columns);
      });
      if (!fault.empty()) {
        r.fault = faulted(e, v, fault);
        // An incomplete map must not be compared, so it is emptied.
        maps[k].clear();
      } else {
        r.off = differing(maps[k], e.rounded ? rounded : exact);
        r.drawn = true;
      }
      r.form = e.process ? "own" : e.form ? e.form(v.scale, v.angle) : "reference";
      e.rows.push_back(r);
    }
    // Needs the reference engine's map at this very view. Where that engine faulted, off_against
    // stays -1 for everyone. All maps must be ready first, so this cannot move into the loop
    // above.
    if (against >= 0 && !maps[static_cast<std::size_t>(against)].empty())
      for (std::size_t k = 0; k < list.size(); ++k)
        if (!maps[k].empty())
          list[k].rows.back().off_against = differing(maps[k], maps[static_cast<std::size_t>(against)]);
    // The time per frame: the engines in turn, round after round, each round one frame,
    // from the user's picture; a first round to warm up, not timed. A slow engine stops
    // at the view's budget, after three rounds.
    for (Entry& e : list) e.samples.clear();
    for (int round = -1; round < options.rounds; ++round)
      for (std::size_t k = 0; k < list.size(); ++k) {
        Entry& e = list[k];
        Row& r = e.rows.back();
        if (!r.drawn) continue;
        // An engine of 150 ms a frame has spent 450 ms after three rounds and stops there. One of
        // 10 ms stops after 21 samples, at 210 ms, if that many rounds were asked for.
        if (round >= min_rounds) {
          double spent = 0;
          for (double t : e.samples) spent += t;
          if (spent > view_budget_us) continue;
        }
        // Each timed draw right after one of its own that is not (the first round is
        // such a draw for the second): the engine before it
        // (another process, for an added one) has left the caches to itself, and the
        // engine that followed it would pay for that alone.
        double us = 0;
        // The untimed draw is left out in the warm-up round and where the last sample was over
        // 1,000 µs. The last sample alone decides, so an engine near that limit may change from
        // round to round.
        const bool slow = round < 0 || (!e.samples.empty() && e.samples.back() > 1000);
        std::string f = slow ? "" : draw_once(e, v.scale, v.angle, nullptr);
        if (f.empty()) f = draw_once(e, v.scale, v.angle, &us);
        if (!f.empty()) {
          r.fault = faulted(e, v, f);
          // Takes the engine out of the remaining rounds of this view, and its samples so far are
          // not used. At the next view it is tried again unless it has reached most_faults.
          r.drawn = false;
          continue;
        }
        if (round >= 0) e.samples.push_back(us);
        // Its frame from the user's picture should be that picture at the texels it was
        // counted with; an engine that keeps a picture of its own is counted on that one.
        if (round == -1 && !maps[k].empty()) {
          // Checked once per view, in the warm-up round, while composite still holds this engine's
          // frame.
          int unlike = 0;
          for (int i = 0; i < window_rows; ++i)
            for (int j = 0; j < window_columns; ++j) {
              const Texel t = maps[k][static_cast<std::size_t>(i * window_columns + j)];
              // A frame that is no picture's (all white) gives texels outside it.
              const bool texel = t.x >= 0 && t.x < screen_width && t.y >= 0 && t.y < screen_height;
              // A negative x stands for no texel, where black is expected. Any other place outside
              // the picture gives -1, which no byte equals, so the pixel counts as unlike.
              const int want = t.x < 0 ? 0 : texel ? picture[static_cast<std::size_t>(t.y * screen_width + t.x)] : -1;
              unlike += composite[i * screen_width + window_left + j] != want;
            }
          // Adds one for the view, however many pixels differ.
          e.unlike_views += unlike > 0;
        }
      }
    for (Entry& e : list) {
      Row& r = e.rows.back();
      if (!r.drawn || e.samples.empty()) continue;
      // The median, so a few interrupted draws hardly move it; the spread is the distance between
      // the quartiles.
      r.us = quantile(e.samples, 0.5);
      r.spread = quantile(e.samples, 0.75) - quantile(e.samples, 0.25);
      r.rounds = static_cast<int>(e.samples.size());
    }
    // Every view starts from the user's picture, even if something wrote to texture during the
    // last one.
    std::memcpy(texture, picture.data(), frame_bytes);
  }

  std::vector<std::string> angles;
  for (const LadderView& v : views) angles.push_back(exact_degrees(v.angle));
  // The rows, as the chart reads them and as they are printed with --tsv.
  std::string tsv = "engine\tfile\tform\tflags\tmapping\tscale\tangle_degrees\tpixels_off";
  // The optional columns must be added under the same conditions and in the same order here and in
  // the rows below, or the fields shift.
  if (against >= 0) tsv += "\tpixels_off_against";
  tsv += "\tus_median\tus_spread\trounds";
  if (!options.baseline.empty()) tsv += "\tus_ratio";
  tsv += "\tfault\n";
  char number[64];
  for (Entry& e : list)
    for (std::size_t k = 0; k < e.rows.size(); ++k) {
      Row& r = e.rows[k];
      const std::string scale = exact_float(views[k].scale);
      tsv += in_line(e.name) + "\t" + in_line(e.file) + "\t" + r.form + "\t" + in_line(e.flags) + "\t" + e.mapping +
             "\t" + scale + "\t" + angles[k] + "\t" + (r.off >= 0 ? std::to_string(r.off) : "");
      if (against >= 0) tsv += "\t" + (r.off_against >= 0 ? std::to_string(r.off_against) : "");
      if (r.drawn && r.rounds > 0) {
        std::snprintf(number, sizeof number, "\t%.2f\t%.2f\t%d", r.us, r.spread, r.rounds);
        tsv += number;
      } else {
        // Three empty fields keep the later columns in place.
        tsv += "\t\t\t";
      }
      if (!options.baseline.empty()) {
        const auto old = baseline.find(in_line(e.name) + "\t" + scale + "\t" + angles[k]);
        // The old time must be above zero to be divided by. Without a usable pair the ratio stays
        // 0, which the comparison below reads as none.
        if (old != baseline.end() && old->second > 0 && r.drawn && r.rounds > 0) {
          r.ratio = r.us / old->second;
          std::snprintf(number, sizeof number, "\t%.3f", r.ratio);
          tsv += number;
        } else {
          tsv += "\t";
        }
      }
      tsv += "\t" + in_line(r.fault) + "\n";
    }
  if (options.tsv) {
    std::fputs(tsv.c_str(), stdout);
  } else {
    std::printf("%-30s %9s %12s %-10s %9s %10s %9s\n", "engine", "scale", "angle \u00b0", "form", "px off", "\u00b5s",
                "spread");
    for (const Entry& e : list)
      for (std::size_t k = 0; k < e.rows.size(); ++k) {
        const Row& r = e.rows[k];
        if (!r.drawn) {
          std::printf("%-30s %9s %12s FAULTY: %s\n", in_line(e.name).c_str(), exact_float(views[k].scale).c_str(),
                      angles[k].c_str(), in_line(r.fault).c_str());
          continue;
        }
        std::printf("%-30s %9s %12s %-10s %9d %10.1f %9.1f\n", in_line(e.name).c_str(),
                    exact_float(views[k].scale).c_str(), angles[k].c_str(), r.form.c_str(), r.off, r.us, r.spread);
      }
  }

  // What each engine came to, and what was wrong with an added one.
  bool faulty = false, unwritten = false;
  // With --tsv, standard output carries the rows alone, and the summary goes to standard error.
  std::FILE* summary = options.tsv ? stderr : stdout;
  std::fprintf(summary, "\n%-30s %12s %11s %11s %8s  %s\n", "engine", "pixels off", "median \u00b5s", "views' IQR",
               "spread", "worst view");
  std::set<std::string> pictures;
  for (Entry& e : list) {
    if (!e.first_fault.empty()) {
      // The engine is still summed up below over the views that went well.
      faulty = true;
      std::fprintf(summary, "%-30s FAULTY: %s\n", in_line(e.name).c_str(), in_line(e.first_fault).c_str());
    }
    long long total = 0;
    int worst = -1;
    std::vector<double> us, spreads;
    for (std::size_t k = 0; k < e.rows.size(); ++k) {
      const Row& r = e.rows[k];
      if (!r.drawn || r.rounds == 0) continue;
      total += r.off;
      // On equal counts the earlier view stays the worst.
      if (worst < 0 || r.off > e.rows[static_cast<std::size_t>(worst)].off) worst = static_cast<int>(k);
      us.push_back(r.us);
      // Relative to the view's own median, so quick and slow views can be put together.
      if (r.us > 0) spreads.push_back(r.spread / r.us);
    }
    if (worst < 0) continue;
    if (e.unlike_views > 0)
      std::fprintf(summary,
                   "%-30s NOTE: at %d views its frame is not the picture at the texels it was counted with: "
                   "does it keep a picture of its own? Its pixels off are of the pictures it counted on\n",
                   in_line(e.name).c_str(), e.unlike_views);
    const LadderView& wv = views[static_cast<std::size_t>(worst)];
    std::fprintf(summary, "%-30s %12lld %11.1f %11.1f %7.1f%%  %s (%d px)\n", in_line(e.name).c_str(), total,
                 quantile(us, 0.5), quantile(us, 0.75) - quantile(us, 0.25), 100 * quantile(spreads, 0.5),
                 exact_view_words(wv.scale, wv.angle).c_str(), e.rows[static_cast<std::size_t>(worst)].off);
    if (e.added) {
      // Named by the engine, and by its file where two share a name; never the same twice.
      std::string path = "twirllab-" + file_name_part(e.name) + "-worst.png";
      // Two engines whose names both come out as "a_b" get twirllab-a_b-worst.png and
      // twirllab-a_b-2-worst.png.
      for (int n = 2; pictures.count(path); ++n)
        path = "twirllab-" + file_name_part(e.name) + "-" + std::to_string(n) + "-worst.png";
      pictures.insert(path);
      // Draws the engine again at its worst view, so its process must still be there.
      if (write_difference_png(e, wv, path)) {
        std::fprintf(summary, "  its worst view: %s\n", in_line(path).c_str());
      } else {
        std::fprintf(stderr, "twirllab: cannot write %s: %s\n", in_line(path).c_str(), std::strerror(errno));
        unwritten = true;
      }
    }
  }
  if (against >= 0) {
    std::fprintf(summary, "\npixels off %s's, over the views:\n",
                 in_line(list[static_cast<std::size_t>(against)].name).c_str());
    for (const Entry& e : list) {
      long long total = 0;
      // -1, not counted, must not lower the sum.
      for (const Row& r : e.rows) total += r.off_against > 0 ? r.off_against : 0;
      std::fprintf(summary, "%-30s %12lld\n", in_line(e.name).c_str(), total);
    }
  }
  if (!options.baseline.empty()) {
    std::fprintf(summary, "\nagainst %s (time now / then; faster below 0.95, slower above 1.05):\n",
                 in_line(options.baseline).c_str());
    std::fprintf(summary, "%-30s %8s %7s %7s %7s  %s\n", "engine", "median", "faster", "slower", "views",
                 "most changed view");
    for (const Entry& e : list) {
      std::vector<double> ratios;
      int faster = 0, slower = 0, most = -1;
      for (std::size_t k = 0; k < e.rows.size(); ++k) {
        const double q = e.rows[k].ratio;
        if (q <= 0) continue;
        ratios.push_back(q);
        faster += q < 0.95;
        slower += q > 1.05;
        // Logarithms weigh both directions alike: 0.5 and 2 are equally large changes, and 0.5
        // (0.693) outweighs 1.9 (0.642).
        if (most < 0 || std::fabs(std::log(q)) > std::fabs(std::log(e.rows[static_cast<std::size_t>(most)].ratio)))
          most = static_cast<int>(k);
      }
      // No view has a ratio, be it that the baseline lacks the engine or that no times could be
      // paired.
      if (ratios.empty()) {
        std::fprintf(summary, "%-30s %8s\n", in_line(e.name).c_str(), "new");
        continue;
      }
      const LadderView& mv = views[static_cast<std::size_t>(most)];
      std::fprintf(summary, "%-30s %8.3f %7d %7d %7zu  %s (%.3f)\n", in_line(e.name).c_str(), quantile(ratios, 0.5),
                   faster, slower, ratios.size(), exact_view_words(mv.scale, mv.angle).c_str(),
                   e.rows[static_cast<std::size_t>(most)].ratio);
    }
  }
  if (!options.chart.empty()) {
    // The script reads the same rows as --tsv prints, whether or not that was asked for.
    if (draw_chart(tsv, options.chart, error)) {
      std::fprintf(summary, "the chart: %s\n", in_line(options.chart).c_str());
    } else {
      std::fprintf(stderr, "twirllab: %s\n", error.c_str());
      unwritten = true;
    }
  }
  // An output that could not be written is never a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "twirllab: cannot write the report: %s\n", std::strerror(errno));
    unwritten = true;
  }
  return unwritten ? exit_unwritten : faulty ? exit_faulty : 0;
}
