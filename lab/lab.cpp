#include "lab/lab.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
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
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/vga.h"
#include "screen/dos_services.h"
#include "screen/video.h"

namespace {

void usage(std::FILE* to) {
  std::fputs(
      "usage: twirllab [--engine FILE]... PICTURE.bmp\n"
      "       twirllab --report [--engine FILE]... [--tsv] [PICTURE.bmp]\n"
      "Every engine draws the same view side by side; FILE is an engine of your own, a .cpp\n"
      "compiled against twirl/engine.h or a shared object built from one. See man twirllab.\n",
      to);
}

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
    for (int c = 0; c < 3; ++c) colours[n][c] = static_cast<std::uint8_t>(rgb[c] >> 2);
  }
  set_dac(colours);
}

// The entries the picture's colours make brightest and darkest: text and ground.
void text_colours(const std::uint8_t (*dac)[3], std::uint8_t& text, std::uint8_t& ground) {
  int hi = -1, lo = 1 << 30;
  for (int n = 0; n < 256; ++n) {
    const int v = 2 * dac[n][0] + 3 * dac[n][1] + dac[n][2];
    if (v > hi) hi = v, text = static_cast<std::uint8_t>(n);
    if (v < lo) lo = v, ground = static_cast<std::uint8_t>(n);
  }
}

// A view key as the full prototyper applies it; false for a key it does not bind here.
bool apply_view_key(int key, LabView& v) {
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

int live(const char* picture, std::vector<LabEngine> engines) {
  const LabBuffers buffers;

  // Said before a window opens for it.
  if (std::FILE* f = std::fopen(picture, "rb")) {
    std::fclose(f);
  } else {
    std::fprintf(stderr, "twirllab: the file %s does not exist.\n", picture);
    return 1;
  }
  Lab lab(std::move(engines));
  if (!vesa_set_mode(lab.width(), lab.height())) {
    std::fprintf(stderr, "twirllab: no screen of %dx%d for %d panels\n", lab.width(), lab.height(), lab.panel_count());
    return 1;
  }
  if (LoadTestImage(picture) == 0) {
    mode_text();
    std::fprintf(stderr, "twirllab: the file %s does not exist.\n", picture);
    return 1;
  }
  std::uint8_t picture_dac[256][3];
  std::memcpy(picture_dac, vga_dac(), sizeof picture_dac);
  std::uint8_t text = 255, ground = 0;
  text_colours(picture_dac, text, ground);

  LabView view;
  bool paused = false;
  // The title's words, in two buffers taken in turn: the machine tells a new title
  // from the last by where its text is.
  std::string titles[2];
  int title_now = 0;
  int key = 0;
  do {
    bool step = false;
    if (key_waiting()) {
      key = read_key();
      if (key == 0) {
        const int key2 = read_key();
        if (key2 == 75) view.angle_v = static_cast<float>(double(view.angle_v) + arrow_step);
        else if (key2 == 77) view.angle_v = static_cast<float>(double(view.angle_v) - arrow_step);
      } else if (key == 'D' || key == 'd') {
        view.differences = !view.differences;
        if (view.differences) set_difference_dac();
        else set_dac(picture_dac);
      } else if (key == ' ') {
        paused = !paused;
      } else if (key == '.') {
        step = paused;
      } else {
        apply_view_key(key, view);
      }
    }
    if (view.differences) lab.frame(view, vga_memory(), lab_white, 0);
    else lab.frame(view, vga_memory(), text, ground);
    const std::string words = view_words(view.scale, view.angle);
    if (words != titles[title_now]) {
      title_now ^= 1;
      titles[title_now] = words;
    }
    const FilterEntry* const filter = view.smoothing == no_filter ? nullptr : &filter_table[view.smoothing];
    machine_status({titles[title_now].c_str(), filter ? filter->name : nullptr, 0, filter ? filter->pass_cost : 1});
    vga_frame_written();
    if (!paused || step) view.angle = turn_angle(view.angle, view.angle_v);
  } while (key != 27);
  mode_text();
  return 0;
}

}  // namespace

int twirllab_main(int argc, char** argv) {
  std::vector<std::string> engine_files;
  const char* picture = nullptr;
  bool report = false, tsv = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      usage(stdout);
      return 0;
    } else if (a == "--engine") {
      if (i + 1 >= argc) {
        usage(stderr);
        return 64;
      }
      engine_files.push_back(argv[++i]);
    } else if (a == "--report") {
      report = true;
    } else if (a == "--tsv") {
      tsv = true;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "twirllab: unknown option %s\n", a.c_str());
      usage(stderr);
      return 64;
    } else if (!picture) {
      picture = argv[i];
    } else {
      usage(stderr);
      return 64;
    }
  }
  if (tsv && !report) {
    usage(stderr);
    return 64;
  }
  if (!report && !picture) {
    usage(stderr);
    return 64;
  }

  std::vector<LabEngine> engines = built_in_engines();
#ifndef TWIRL_LAB_OWN_ENGINES
  if (report || !engine_files.empty()) {
    std::fprintf(stderr, "twirllab: this build has the built-in engines only (no --engine, no --report)\n");
    return 64;
  }
  (void)tsv;
#else
  std::vector<UserEngine> users;
  for (const std::string& file : engine_files) {
    UserEngine u;
    std::string error;
    if (!load_user_engine(file, u, error)) {
      std::fprintf(stderr, "twirllab: %s\n", error.c_str());
      return 1;
    }
    users.push_back(u);
  }
  if (report) return lab_report(engines, users, tsv, picture);
  // Tried in a child first: one that ends there is marked in its panel and never drawn here.
  const std::vector<TrialView> trials = trial_views();
  for (UserEngine& u : users) {
    u.fault = try_in_child(u.draw, trials.data(), static_cast<int>(trials.size()));
    if (!u.fault.empty())
      std::fprintf(stderr, "twirllab: %s (%s) %s; its panel is marked faulty\n", u.name.c_str(), u.file.c_str(),
                   u.fault.c_str());
    engines.push_back(lab_engine_of(u));
  }
#endif
  return live(picture, std::move(engines));
}
