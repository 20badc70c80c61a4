/*
 * Reads twirllab's command line and sends the run one of three ways: the machine code of added
 * engines, the report, or the live lab. twirllab_main() first collects the options, then checks
 * how they combine, and only then loads and labels the added engines. live() owns the screen: it
 * sets the mode, loads the picture and repeats a pass of key, frame, title and turn until Esc.
 * Keys read while an engine draws go into a queue that the loop empties before it asks the
 * keyboard again, which keeps their order.
 */
#include "lab/lab.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "frame/filters.h"
#include "frame/frame.h"
#include "image/load_test_image.h"
#include "lab/panels.h"
#ifdef TWIRL_LAB_OWN_ENGINES
#include "lab/report.h"
#include "lab/user_engine.h"
#endif
#include "pixtwirl/view.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/vga.h"
#include "screen/dos_services.h"
#include "screen/video.h"
#include "text/shown_text.h"
#include "text/whole_number.h"

namespace {

const char* const usage_text =
    "usage: twirllab [OPTIONS] [--engine FILE]... PICTURE.bmp\n"
    "       twirllab --report [OPTIONS] [--engine FILE]... [--tsv] [PICTURE.bmp]\n"
    "       twirllab --asm [OPTIONS] --engine FILE...\n"
    "Every engine draws the same view side by side. FILE is an engine of your own:\n"
    "a .cpp compiled against twirl/engine.h, or a shared object built from one;\n"
    "each is drawn in a process of its own. Options:\n"
    "  --cxxflags \"FLAGS\"     added to the lab's, after CXXFLAGS (CXX may hold words)\n"
    "  --mapping truncate|round  the exact mapping the added engines are counted on\n"
    "  --view SCALE,DEGREES   the live lab starts still at this view (headless, it\n"
    "                         ends with each panel's figures on standard error)\n"
    "  --rounds N             the report's timed draws per view and engine (21)\n"
    "  --against NAME         the report counts pixels off that engine's too\n"
    "  --chart FILE.png|.svg  the report's times and pixels off over its views\n"
    "  --baseline OLD.tsv     the report's times as ratios to an earlier --tsv\n"
    "  --asm                  the machine code of each added engine's function\n"
    "  --help, --version\n"
    "Keys: arrows turn, - = [ ] zoom, H S Y Z views, R the start-up view,\n"
    "1-4 filter, D differences, space pause, . step, Esc end. See man twirllab.\n";

void usage(std::FILE* to) { std::fputs(usage_text, to); }

// The start index is written once; the DAC moves to the next entry by itself after three
// components. Values are 6-bit, 0 to 63, in the order red, green, blue.
void set_dac(const std::uint8_t (*colours)[3]) {
  outp(0x3C8, 0);
  for (int n = 0; n < 256; ++n)
    for (int c = 0; c < 3; ++c) outp(0x3C9, colours[n][c]);
}

void set_difference_dac() {
  std::uint8_t colours[256][3];
  for (int n = 0; n < 256; ++n) {
    std::uint8_t rgb[3];
    difference_colour(n, rgb);
    // Cut from 8 bits to the DAC's 6: 255 becomes 63.
    for (int c = 0; c < 3; ++c) colours[n][c] = static_cast<std::uint8_t>(rgb[c] >> 2);
  }
  set_dac(colours);
}

// The entries the picture's colours make brightest and darkest: text and ground.
void text_colours(const std::uint8_t (*dac)[3], std::uint8_t& text, std::uint8_t& ground) {
  // These starting values make entry 0 set both results, so neither stays unset. The comparisons
  // are strict, so among equally bright entries the lowest number wins. The weights 2, 3 and 1
  // count green most and blue least.
  int hi = -1, lo = 1 << 30;
  for (int n = 0; n < 256; ++n) {
    const int v = 2 * dac[n][0] + 3 * dac[n][1] + dac[n][2];
    if (v > hi) hi = v, text = static_cast<std::uint8_t>(n);
    if (v < lo) lo = v, ground = static_cast<std::uint8_t>(n);
  }
}

// A view key as the full prototyper applies it; false for a key it does not bind here.
bool apply_view_key(int key, LabView& v) {
  // Zoom and filter keys leave the turning speed alone; H, S and Y also stop the turn, while Z
  // starts it at the standard speed. Sums are made in double and rounded to float once, when
  // stored.
  switch (key) {
    case '-': v.scale = static_cast<float>(double(v.scale) - fine_zoom_step); return true;
    case '=': v.scale = static_cast<float>(double(v.scale) + fine_zoom_step); return true;
    case '[': v.scale = static_cast<float>(double(v.scale) - double(coarse_zoom_step)); return true;
    case ']': v.scale = static_cast<float>(double(v.scale) + double(coarse_zoom_step)); return true;
    case '1':
    case '2':
    case '3':
    case '4': v.smoothing = filter_for_key(key); return true;
    case 'H':
    case 'h':
      v.angle = static_cast<float>(double(v.angle) + eighth_turn);
      v.angle_v = 0;
      return true;
    case 'S':
    case 's':
      v.angle = static_cast<float>(double(v.angle) - eighth_turn);
      v.angle_v = 0;
      return true;
    case 'Y':
    case 'y':
      v.angle = right_angle;
      v.angle_v = 0;
      v.scale = 1;
      return true;
    case 'Z':
    case 'z':
      v.scale = 0.5f;
      v.angle = right_angle;
      v.angle_v = standard_speed;
      return true;
    default: return false;
  }
}

// The picture named for the live lab: a regular file that can be read; a FIFO or a
// device would block or never end. "" when it is, else why not.
std::string picture_problem(const char* picture) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file passes. Whether the file can be
  // opened shows later, when LoadTestImage() tries.
  if (::stat(picture, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  return "";
}

// Returns 0 after a run ended by the user and 1 when picture or screen cannot be had. figures asks
// for the closing lines on standard error, which are printed only when on_fault is set, that is
// with TWIRL_VIDEO=none.
int live(const char* picture, std::vector<LabEngine> engines, const LabView& start, bool figures) {
  // Declared before lab, so that it is destroyed after it.
  const LabBuffers buffers;

  // Said before a window opens for it.
  if (const std::string why = picture_problem(picture); !why.empty()) {
    std::fprintf(stderr, "twirllab: cannot read %s: %s\n", text::shown_in_line(picture).c_str(), why.c_str());
    return 1;
  }
  // Laid out to the room the window may take, where a window shows it.
  int room_width = 0, room_height = 0;
  // With no room known, 0 by 0 is what the layout is given, whatever the call left in the two
  // variables.
  if (!vesa_screen_room(room_width, room_height)) room_width = room_height = 0;
  Lab lab(std::move(engines), room_width, room_height);
  // Keys that came while an engine of the user's was drawing, in the order they came; an
  // Esc among them ends the wait at once.
  std::deque<int> held;
  // Lives outside the loop because lab.stop reads it by reference while a frame is being drawn.
  int key = 0;
  lab.stop = [&held, &key] {
    // Once Esc has been read, the frame that follows waits for no engine (a hung one
    // would hold the end for its whole deadline).
    if (key == 27) return true;
    dos_check_break();
    // A look in the middle of the pass: a keyboard no key can come to any more ends
    // the run at the loop's own key test, after the frame of the pass, never here.
    while (dos_key_waiting_while_busy()) {
      // Extended keys come as a 0 and then a second code; both are queued in turn, and next_key()
      // hands them back the same way.
      held.push_back(read_key());
      if (held.back() == 27) return true;
    }
    return false;
  };
  const char* video = std::getenv("TWIRL_VIDEO");
  // Set only without a screen, where no panel can show the fault; the closing figures use it as
  // their sign of a headless run.
  if (video && std::strcmp(video, "none") == 0)
    lab.on_fault = [](const std::string& name, const std::string& fault) {
      std::fprintf(stderr, "twirllab: %s %s\n", text::shown_in_line(name).c_str(), text::shown_in_line(fault).c_str());
    };
  if (!vesa_set_mode(lab.width(), lab.height())) {
    std::fprintf(stderr, "twirllab: no screen of %dx%d for %d panels\n", lab.width(), lab.height(), lab.panel_count());
    return 1;
  }
  if (LoadTestImage(picture) == 0) {
    // Text mode comes back before the message, so that it is not written while the graphics mode
    // is on.
    mode_text();
    std::fprintf(stderr, "twirllab: the file %s does not exist.\n", text::shown_in_line(picture).c_str());
    return 1;
  }
  std::uint8_t picture_dac[256][3];
  // Copied after the picture has loaded its colours; the D key overwrites the DAC, and this copy
  // is what brings them back.
  std::memcpy(picture_dac, vga_dac(), sizeof picture_dac);
  std::uint8_t text = 255, ground = 0;
  text_colours(picture_dac, text, ground);

  LabView view = start;
  bool paused = false;
  // The title's words, in two buffers taken in turn: the machine tells a new title
  // from the last by where its text is.
  std::string titles[2];
  int title_now = 0;
  // Takes queued keys first, since they were pressed before anything the keyboard still holds.
  auto next_key = [&held] {
    if (held.empty()) return read_key();
    const int k = held.front();
    held.pop_front();
    return k;
  };
  // Handles at most one key per pass. Esc is tested at the bottom, so its pass still goes through
  // the frame, unless lab.stopped() breaks off first.
  do {
    bool step = false;
    if (!held.empty() || key_waiting()) {
      key = next_key();
      if (key == 0) {
        // 75 and 77 are the scan codes of the left and right arrows. They change the speed and not
        // the angle, so repeated presses add up and the opposite arrow slows the turn.
        const int key2 = next_key();
        if (key2 == 75) view.angle_v = static_cast<float>(double(view.angle_v) + arrow_step);
        else if (key2 == 77) view.angle_v = static_cast<float>(double(view.angle_v) - arrow_step);
        ++view.keyed;
      } else if (key == 'D' || key == 'd') {
        // The pixels then stand for sizes of difference and no longer for the picture's colours,
        // so the whole DAC is exchanged along with the flag.
        view.differences = !view.differences;
        if (view.differences) set_difference_dac();
        else set_dac(picture_dac);
      } else if (key == ' ') {
        paused = !paused;
      } else if (key == '.') {
        // Has an effect only while paused: the angle then moves on once, after this pass's frame,
        // and the next pass shows it.
        step = paused;
      } else if (key == 'R' || key == 'r') {
        // Brings back scale, angle and speed alone; filter, differences and pause stay as they
        // are.
        view.scale = start.scale;
        view.angle = start.angle;
        view.angle_v = start.angle_v;
        ++view.keyed;
      } else if (apply_view_key(key, view)) {
        ++view.keyed;
      }
    }
    // text and ground were picked from the picture's colours and mean nothing under the difference
    // colours, so fixed entries take their place.
    if (view.differences) lab.frame(view, vga_memory(), lab_white, 0);
    else lab.frame(view, vga_memory(), text, ground);
    // Leaves before the title and the screen are updated, so a frame given up part way is not
    // shown.
    if (lab.stopped()) break;
    const std::string words = view_words(view.scale, view.angle);
    if (words != titles[title_now]) {
      // Writes into the buffer not shown last, so the new title has another address; unchanged
      // words keep the old one.
      title_now ^= 1;
      titles[title_now] = words;
    }
    // no_filter is no index into the table, so it becomes a null entry, with no name and a cost of
    // 1 in the status.
    const FilterEntry* const filter = view.smoothing == no_filter ? nullptr : &filter_table[view.smoothing];
    machine_status({titles[title_now].c_str(), filter ? filter->name : nullptr, 0, filter ? filter->pass_cost : 1});
    vga_frame_written();
    // Turned after the frame is out, so the first frame shows exactly the starting view.
    if (!paused || step) view.angle = turn_angle(view.angle, view.angle_v);
  } while (key != 27);
  mode_text();
  // Headless with a view asked for, what each panel came to at the last view, for a
  // script to read; a plain headless run says nothing but its faults.
  if (lab.on_fault && figures)
    for (int i = 0; i < lab.panel_count(); ++i) {
      const LabPanel& p = lab.panel(i);
      std::fprintf(stderr, "twirllab: %s %s: %.2f \u00b5s a frame, %d px off at %s\n", p.engine.key.c_str(),
                   text::shown_in_line(p.engine.name).c_str(), p.median_us, p.off,
                   exact_view_words(view.scale, view.angle).c_str());
    }
  return 0;
}

// "SCALE,DEGREES" as the report's rows give them; false when it is not.
bool parse_view(const char* text, LabView& v) {
  // "1.05,90" stops strtof at the comma and gives scale 1.05 and angle 1.5708. "1.05", "1.05,",
  // "1,2x" and "inf,0" are refused. v is written only after all the tests, so a refused text
  // leaves it as it was.
  char* end = nullptr;
  const float scale = std::strtof(text, &end);
  if (end == text || *end != ',') return false;
  const char* at = end + 1;
  const double degrees = std::strtod(at, &end);
  if (end == at || *end != '\0' || !std::isfinite(scale) || !std::isfinite(degrees)) return false;
  v.scale = scale;
  v.angle = static_cast<float>(degrees * 3.14159265358979323846 / 180.0);
  // A view given to be looked at stands still until an arrow turns it.
  v.angle_v = 0;
  return true;
}

// A whole number of at least 1 from an option's word, by the one rule of them all; 0
// when it is not one.
int count_of(const char* text) {
  unsigned long long n = 0;
  return text::whole_number(text, 100000, n) && n >= 1 ? static_cast<int>(n) : 0;
}

}  // namespace

const char* twirllab_usage() { return usage_text; }

std::string twirllab_version() {
  return std::string("twirllab, the engines of pixtwirl side by side, by the pixtwirl authors, 2026\n") +
         "Last compiled " + __DATE__ + " " + __TIME__ + ".\n";
}

// Returns 0 for success, 64 for a command line it cannot use, 1 when a file, an engine or the
// screen fails, and 74 when the machine code cannot be written out; the report's code is passed on
// as it is.
int twirllab_main(int argc, char** argv) {
  std::vector<std::string> engine_files;
  const char* picture = nullptr;
  bool report = false, tsv = false, assembly = false, options_done = false;
  std::string cxxflags, mapping = "truncate";
  LabView start;
  bool view_given = false;
#ifdef TWIRL_LAB_OWN_ENGINES
  ReportOptions options;
#endif
  // Hands back the exit code, so that a caller can complain and leave in one return.
  auto bad = [](const std::string& why) {
    std::fprintf(stderr, "twirllab: %s\n", text::shown_in_line(why).c_str());
    usage(stderr);
    return 64;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The options that take a word.
    auto value = [&](const char* option) -> const char* { return a == option && i + 1 < argc ? argv[++i] : nullptr; };
    // value() moves i past the option's word only on a match. An option that needs a word but
    // stands last gets null from it and ends up as an unknown option.
    const char* v = nullptr;
    // An empty word and a lone "-" count as the picture, and so does anything after "--": in
    // "twirllab -- -x.bmp" the name may start with a dash.
    if (options_done || a.empty() || a[0] != '-' || a == "-") {
      if (picture) return bad("one picture only");
      picture = argv[i];
    } else if (a == "--") {
      options_done = true;
    } else if (a == "--help") {
      std::fputs(usage_text, stdout);
      return 0;
    } else if (a == "--version") {
      std::fputs(twirllab_version().c_str(), stdout);
      return 0;
    } else if ((v = value("--engine"))) {
      engine_files.push_back(v);
    } else if (a == "--report") {
      report = true;
    } else if (a == "--tsv") {
      tsv = true;
    } else if (a == "--asm") {
      assembly = true;
    } else if ((v = value("--cxxflags"))) {
      // Repeated options add up: "-O3" and then "-g" give "-O3 -g".
      cxxflags += std::string(cxxflags.empty() ? "" : " ") + v;
    } else if ((v = value("--view"))) {
      if (!parse_view(v, start)) return bad(std::string("--view is SCALE,DEGREES (1.05,0.70473806), not ") + v);
      view_given = true;
    } else if ((v = value("--mapping"))) {
      mapping = v;
      if (mapping != "truncate" && mapping != "round") return bad("--mapping is truncate or round, not " + mapping);
#ifdef TWIRL_LAB_OWN_ENGINES
    } else if ((v = value("--rounds"))) {
      options.rounds = count_of(v);
      if (options.rounds == 0) return bad(std::string("--rounds needs a whole number of at least 1, not ") + v);
    } else if ((v = value("--against"))) {
      options.against = v;
    } else if ((v = value("--chart"))) {
      options.chart = v;
    } else if ((v = value("--baseline"))) {
      options.baseline = v;
#endif
    } else {
      return bad("unknown option " + a +
                 (a.find('=') == std::string::npos ? "" : " (give its value as the next word)"));
    }
  }
#ifdef TWIRL_LAB_OWN_ENGINES
  // These three mean something to the report alone; without it they are refused below and not
  // silently ignored.
  const bool report_only = !options.against.empty() || !options.chart.empty() || !options.baseline.empty();
#else
  const bool report_only = false;
#endif
  // Tested after the loop, so the order of the options does not matter: --tsv may stand before
  // --report.
  if ((tsv || report_only) && !report) return bad("--tsv, --against, --chart and --baseline go with --report");
  if (assembly && engine_files.empty()) return bad("--asm needs an --engine");
  if (!report && !assembly && !picture) {
    usage(stderr);
    return 64;
  }

  std::vector<LabEngine> engines = built_in_engines();
#ifndef TWIRL_LAB_OWN_ENGINES
  if (report || assembly || !engine_files.empty()) {
    std::fprintf(stderr, "twirllab: this build has the built-in engines only (no --engine, no --report)\n");
    return 64;
  }
  (void)tsv;
#else
  // Looked at before the engines are loaded, so a mistyped picture name is told without waiting
  // for a compiler. live() tests it again, which also serves the build without added engines.
  if (!report && !assembly && picture)
    if (const std::string why = picture_problem(picture); !why.empty()) {
      std::fprintf(stderr, "twirllab: cannot read %s: %s\n", text::shown_in_line(picture).c_str(), why.c_str());
      return 1;
    }
  const BuildSettings build = build_settings(cxxflags);
  std::vector<UserEngine> users;
  for (const std::string& file : engine_files) {
    UserEngine u;
    std::string error;
    // An engine that cannot be loaded ends the whole run, unlike one that loads with u.fault set,
    // which still gets its panel below.
    if (!load_user_engine(file, build, u, error)) {
      std::fprintf(stderr, "twirllab: %s\n", error.c_str());
      return 1;
    }
    u.rounded = mapping == "round";
    users.push_back(u);
  }
  // Handed over so that the added engines can be labelled with the built-in names in view.
  std::vector<std::string> built_in_names;
  for (const LabEngine& e : engines) built_in_names.push_back(e.name);
  if (std::string error; !label_user_engines(users, built_in_names, error)) {
    std::fprintf(stderr, "twirllab: %s\n", error.c_str());
    return 1;
  }
  if (assembly) {
    for (const UserEngine& u : users) {
      std::string text, error;
      if (!engine_disassembly(u, text, error)) {
        std::fprintf(stderr, "twirllab: %s\n", error.c_str());
        return 1;
      }
      std::printf("%s (%s, built with -O2%s%s):\n%s\n", text::shown_in_line(u.label).c_str(),
                  text::shown_in_line(u.file).c_str(), u.flags.empty() ? "" : " ", text::shown_in_line(u.flags).c_str(),
                  text.c_str());
    }
    // printf may only have filled a buffer; the flush brings out a full disk or a closed pipe,
    // which then gives 74 and not a false 0.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 74;
  }
  if (report) {
    options.tsv = tsv;
    options.picture = picture;
    return lab_report(engines, users, options);
  }
  // Added after the built-in engines, in the order of the command line.
  for (UserEngine& u : users) {
    if (!u.fault.empty())
      std::fprintf(stderr, "twirllab: %s %s; its panel is marked faulty\n", text::shown_in_line(u.label).c_str(),
                   u.fault.c_str());
    engines.push_back(lab_engine_of(u));
  }
#endif
  // picture is not null here: a run with neither --report nor --asm was sent away above without
  // one, and those two have already returned.
  return live(picture, std::move(engines), start, view_given);
}
