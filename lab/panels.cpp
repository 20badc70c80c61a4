#include "lab/panels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/fast_paths.h"
#include "frame/filters.h"
#include "frame/frame.h"
#include "ladder/report_engines.h"
#include "ladder/texel_map.h"
#include "screen/text_font.h"

namespace {

constexpr int gap = 10;
constexpr int line_height = text_cell_height + 1;
constexpr int text_lines = 4;
constexpr int cell_w = window_columns + gap;
constexpr int cell_h = window_rows + 4 + text_lines * line_height + 6;
constexpr int top_margin = 6;
constexpr int help_height = 14;
constexpr int kept_times = 31;
constexpr int window_pixels = window_columns * window_rows;

const char* const help_line =
    "arrows turn  - = [ ] zoom  H S Y Z views  1-4 filter  D differences  space pause  . step  Esc end";

// The clock's step, in µs, as this program sees it: a page's clock is coarsened (to
// 100 µs where the page is not isolated), and shorter draws then read as 0 or a step.
double clock_step_us() {
  using clock = std::chrono::steady_clock;
  double step = 1e9;
  for (int k = 0; k < 5; ++k) {
    const auto t0 = clock::now();
    auto t1 = t0;
    while (t1 == t0) t1 = clock::now();
    step = std::min(step, std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  return step;
}

// Past a step of this, a draw's time is the mean of many (the page's coarse clock is
// dithered, so the mean holds where the median would read a whole step).
constexpr double coarse_step_us = 10;
constexpr int kept_coarse_times = 120;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

LabBuffers::LabBuffers() : picture(frame_bytes, 0), frame(frame_bytes, 0), rows(screen_height) {
  for (int y = 0; y < screen_height; ++y)
    rows[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(y * screen_width);
  texture = picture.data();
  composite = frame.data();
  y320 = rows.data();
}

void DrawGuard::take() {
  frame.assign(composite, composite + frame_bytes);
  picture.assign(texture, texture + frame_bytes);
  rows.assign(y320, y320 + screen_height);
}

std::string DrawGuard::check() {
  std::string fault;
  for (int y = 0; y < screen_height; ++y) {
    std::uint8_t* row = composite + y * screen_width;
    const std::uint8_t* was = frame.data() + y * screen_width;
    const int right = window_left + window_columns;
    if (std::memcmp(row, was, window_left) != 0 || std::memcmp(row + right, was + right, screen_width - right) != 0) {
      fault = "wrote outside its window";
      std::memcpy(row, was, window_left);
      std::memcpy(row + right, was + right, screen_width - right);
    }
  }
  if (std::memcmp(texture, picture.data(), frame_bytes) != 0) {
    if (fault.empty()) fault = "changed the picture";
    std::memcpy(texture, picture.data(), frame_bytes);
  }
  if (std::memcmp(y320, rows.data(), rows.size() * sizeof rows[0]) != 0) {
    if (fault.empty()) fault = "changed the row table";
    std::memcpy(y320, rows.data(), rows.size() * sizeof rows[0]);
  }
  return fault;
}

std::vector<LabEngine> built_in_engines() {
  std::vector<LabEngine> out;
  for (const ReportEngine& r : report_engines()) {
    LabEngine e;
    e.key = r.key;
    e.name = r.name;
    e.draw = r.draw;
    e.form = r.form;
    for (const EngineEntry& t : engine_table)
      if (t.draw == r.draw) e.entry = &t;
    // The one engine that rounds to the nearest texel by design.
    e.rounded = e.entry && e.entry->reference == PipelinedFloatingRotateScale;
    e.compact = !e.entry;
    out.push_back(e);
  }
  return out;
}

void difference_colour(int n, std::uint8_t rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = n == lab_white ? 255 : 0;
  if (n >= lab_dim_first && n < lab_dim_first + 8) {
    rgb[0] = rgb[1] = rgb[2] = static_cast<std::uint8_t>((n - lab_dim_first) * 10 + 25);
  } else if (n >= lab_red_first && n < lab_red_first + 8) {
    // The red lets the dimmed frame show through, as in the ladder's chart.
    const double dim = (n - lab_red_first) * 10 + 25;
    const double red[3] = {255, 30, 30};
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>(0.35 * dim + 0.65 * red[c]);
  }
}

std::string view_words(float scale, float angle) {
  char text[96];
  std::snprintf(text, sizeof text, "scale %.2f, angle %.2f\u00b0", static_cast<double>(scale),
                static_cast<double>(angle) * 180.0 / 3.14159265358979323846);
  return text;
}

Lab::Lab(std::vector<LabEngine> engines) {
  for (LabEngine& e : engines) {
    LabPanel p;
    p.fault = e.fault;
    p.engine = std::move(e);
    p.window.assign(window_pixels, 0);
    p.differs.assign(window_pixels, 0);
    panels_.push_back(std::move(p));
  }
  const int n = std::max(1, panel_count());
  columns_ = n <= 3 ? n : n <= 6 ? 3 : n <= 8 ? 4 : 5;
  rows_ = (n + columns_ - 1) / columns_;
  width_ = std::max(320, gap + columns_ * cell_w);
  height_ = std::max(200, top_margin + rows_ * cell_h + help_height);
}

int Lab::panel_x(int i) const { return gap + (i % columns_) * cell_w; }
int Lab::panel_y(int i) const { return top_margin + (i / columns_) * cell_h; }

void Lab::draw_panel(LabPanel& p, const LabView& view) {
  using clock = std::chrono::steady_clock;
  DrawGuard guard;
  if (p.engine.checked) guard.take();
  const auto t0 = clock::now();
  p.engine.draw(view.scale, view.angle);
  const double us = std::chrono::duration<double, std::micro>(clock::now() - t0).count();
  if (p.engine.checked)
    if (std::string fault = guard.check(); !fault.empty() && p.fault.empty()) p.fault = fault;
  static const bool coarse = clock_step_us() > coarse_step_us;
  if (static_cast<int>(p.times.size()) == (coarse ? kept_coarse_times : kept_times)) p.times.erase(p.times.begin());
  p.times.push_back(us);
  if (coarse) {
    double sum = 0;
    for (double t : p.times) sum += t;
    p.median_us = sum / static_cast<double>(p.times.size());
  } else {
    p.median_us = median(p.times);
  }
  run_filter(view.smoothing, p.engine.compact);
  for (int i = 0; i < window_rows; ++i)
    std::memcpy(p.window.data() + i * window_columns, composite + i * screen_width + window_left, window_columns);
}

void Lab::frame(const LabView& view, std::uint8_t* screen, std::uint8_t text, std::uint8_t background) {
  // Drawn in turn, each timed on its own, so no engine's time holds another's.
  for (LabPanel& p : panels_)
    if (p.engine.fault.empty()) draw_panel(p, view);
  if (!counted_ || view.scale != counted_scale_ || view.angle != counted_angle_) {
    const TexelMap exact = exact_texels(view.scale, view.angle);
    const TexelMap rounded = exact_texels(view.scale, view.angle, /*rounded=*/true);
    for (LabPanel& p : panels_) {
      if (!p.engine.fault.empty()) continue;
      DrawGuard guard;
      if (p.engine.checked) guard.take();
      const TexelMap map = texel_map(engine_window(p.engine.draw, view.scale, view.angle));
      if (p.engine.checked)
        if (std::string fault = guard.check(); !fault.empty() && p.fault.empty()) p.fault = fault;
      const TexelMap& against = p.engine.rounded ? rounded : exact;
      p.off = 0;
      for (int k = 0; k < window_pixels; ++k) {
        p.differs[static_cast<std::size_t>(k)] =
            map[static_cast<std::size_t>(k)] == against[static_cast<std::size_t>(k)] ? 0 : 1;
        p.off += p.differs[static_cast<std::size_t>(k)];
      }
    }
    counted_ = true;
    counted_scale_ = view.scale;
    counted_angle_ = view.angle;
  }
  compose(view, screen, text, background);
}

void Lab::compose(const LabView& view, std::uint8_t* screen, std::uint8_t text, std::uint8_t background) const {
  std::memset(screen, background, static_cast<std::size_t>(width_) * height_);
  char line[96];
  for (int i = 0; i < panel_count(); ++i) {
    const LabPanel& p = panels_[static_cast<std::size_t>(i)];
    const int x = panel_x(i), y = panel_y(i);
    for (int r = 0; r < window_rows; ++r) {
      std::uint8_t* out = screen + static_cast<std::size_t>(y + r) * width_ + x;
      const std::uint8_t* in = p.window.data() + r * window_columns;
      if (!view.differences) {
        std::memcpy(out, in, window_columns);
        continue;
      }
      const std::uint8_t* d = p.differs.data() + r * window_columns;
      for (int c = 0; c < window_columns; ++c)
        out[c] = static_cast<std::uint8_t>((d[c] ? lab_red_first : lab_dim_first) + (in[c] >> 5));
    }
    int ty = y + window_rows + 4;
    std::snprintf(line, sizeof line, "%s %s", p.engine.key.c_str(), p.engine.name.c_str());
    draw_text(screen, width_, height_, x, ty, line, text);
    ty += line_height;
    const std::size_t per_line = window_columns / text_cell_width;
    if (!p.engine.fault.empty()) {
      // Never drawn: what ended its trial, on the lines of its figures, broken between words.
      const std::string words = "FAULTY: " + p.fault;
      std::size_t at = 0;
      for (int n = 1; n < text_lines && at < words.size(); ++n, ty += line_height) {
        std::size_t end = std::min(words.size(), at + per_line);
        if (end < words.size())
          if (const std::size_t blank = words.rfind(' ', end); blank != std::string::npos && blank > at) end = blank;
        draw_text(screen, width_, height_, x, ty, words.substr(at, end - at).c_str(), text);
        at = end + (end < words.size() && words[end] == ' ');
      }
      continue;
    }
    if (!p.fault.empty()) {
      std::snprintf(line, sizeof line, "FAULTY: %s", p.fault.c_str());
      line[std::min(per_line, sizeof line - 1)] = '\0';
    } else {
      const char* form = p.engine.form ? p.engine.form(view.scale, view.angle) : "reference";
      std::snprintf(line, sizeof line, "form: %s", form);
    }
    draw_text(screen, width_, height_, x, ty, line, text);
    ty += line_height;
    std::snprintf(line, sizeof line, "%.1f \u00b5s a frame (%.0f/s)", p.median_us,
                  p.median_us > 0 ? 1e6 / p.median_us : 0.0);
    draw_text(screen, width_, height_, x, ty, line, text);
    ty += line_height;
    std::snprintf(line, sizeof line, "%d px off %s", p.off, p.engine.rounded ? "rounded mapping" : "exact mapping");
    draw_text(screen, width_, height_, x, ty, line, text);
  }
  draw_text(screen, width_, height_, gap, height_ - help_height + 3, help_line, text);
}
