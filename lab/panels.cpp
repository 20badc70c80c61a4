#include "lab/panels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/fast_paths.h"
#include "frame/filters.h"
#include "frame/frame.h"
#include "lab/engine_process.h"
#include "ladder/report_engines.h"
#include "ladder/texel_map.h"
#include "platform/vga.h"
#include "screen/text_font.h"
#include "text/shown_text.h"

namespace {

constexpr int gap = 10;
constexpr int line_height = text_cell_height + 1;
constexpr int text_lines = 5;
// A panel's picture is zoomed by whole numbers; its lines of text stay at the font's size.
constexpr int cell_w(int zoom) { return window_columns * zoom + gap; }
constexpr int cell_h(int zoom) { return window_rows * zoom + 4 + text_lines * line_height + 6; }
constexpr int top_margin = 6;
// Below the panels: the keys' lines, then room to the screen's edge.
constexpr int help_top = 3, help_bottom = 2;
// The most the panels are zoomed, however large the screen.
constexpr int max_zoom = 6;
constexpr int kept_times = 31;
constexpr int window_pixels = window_columns * window_rows;
// Up to this many pixels off, each is ringed in the difference picture.
constexpr int max_ringed = 200;
constexpr int ring_radius = 4;
constexpr int spin_up_us = 3000;

// The keys' help in groups that are never broken across lines, and the line that says
// where the machine code of one's own engines is shown.
const char* const help_groups[] = {"arrows turn",   "- = [ ] zoom", "H S Y Z views", "R start", "1-4 filter",
                                   "D differences", "space pause",  ". step",        "Esc end"};
const char* const code_groups[] = {"+ your engines' machine code:", "twirllab --asm --engine FILE",
                                   "(with your --cxxflags)"};

// Groups packed into lines of at most columns characters, each group whole where it fits.
template <std::size_t n>
std::vector<std::string> packed(const char* const (&groups)[n], const char* between, std::size_t columns) {
  std::vector<std::string> lines;
  for (const char* g : groups) {
    const std::string group = g;
    if (!lines.empty() && lines.back().size() + std::strlen(between) + group.size() <= columns)
      lines.back() += between + group;
    else lines.push_back(group);
  }
  return lines;
}

// The clock's step, in µs, as this program sees it: a page's clock is coarsened (to
// 100 µs where the page is not isolated), and shorter draws then read as 0 or a step.
double clock_step_us() {
  using clock = std::chrono::steady_clock;
  // The shortest of five waits is kept, as an interruption can only make a step look longer.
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
  // Puts only the middle value in its place, on a copy, so the caller's times stay in order of
  // age. An even count gives the upper of the two: 1, 2, 3, 4 gives 3.
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

// Aims the shared pointers at its own vectors, so this object must outlive all drawing. The
// largest row offset, 199 * 320 = 63,680, fits the table's 16 bits.
LabBuffers::LabBuffers() : picture(frame_bytes, 0), frame(frame_bytes, 0), rows(screen_height) {
  for (int y = 0; y < screen_height; ++y)
    rows[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(y * screen_width);
  texture = picture.data();
  composite = frame.data();
  y320 = rows.data();
}

std::vector<LabEngine> built_in_engines() {
  std::vector<LabEngine> out;
  for (const ReportEngine& r : report_engines()) {
    LabEngine e;
    e.key = r.key;
    e.name = r.name;
    e.draw = r.draw;
    e.form = r.form;
    // Matched by draw function; an engine with no row in engine_table is left without an entry and
    // marked compact below.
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
    // For the first red, dim is 25: red is 0.35 * 25 + 0.65 * 255 = 174.5, stored as 174, and
    // green and blue come to 28.
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>(0.35 * dim + 0.65 * red[c]);
  }
}

std::string exact_float(float v) {
  char text[48];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(text, nullptr) == v) break;
  }
  return text;
}

std::string exact_degrees(float angle) {
  constexpr double pi = 3.14159265358979323846;
  const double degrees = static_cast<double>(angle) * 180.0 / pi;
  char text[48];
  for (int digits = 3; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, degrees);
    if (static_cast<float>(std::strtod(text, nullptr) * pi / 180.0) == angle) break;
  }
  return text;
}

std::string exact_view_words(float scale, float angle) {
  return "scale " + exact_float(scale) + ", angle " + exact_degrees(angle) + "\u00b0";
}

const char* view_note(float scale, float angle) {
  // The float nearest pi/2 is a little over it: its cosine is about -4.4e-8, not 0, so
  // the texels' edges fall on the pixels' centres and which texel a pixel takes comes
  // down to the last bit of each engine's arithmetic.
  const double quarter = std::remainder(static_cast<double>(angle), 1.5707963267948966);
  if (scale != 0 && std::fabs(quarter) < 1e-6 && std::fabs(scale - std::round(scale)) < 1e-6 &&
      std::fabs(std::remainder(static_cast<double>(angle), 6.283185307179586)) > 1e-6)
    return "float pi/2: edges on centres";
  return "";
}

std::string view_words(float scale, float angle) {
  char text[96];
  std::snprintf(text, sizeof text, "scale %.2f, angle %.2f\u00b0", static_cast<double>(scale),
                static_cast<double>(angle) * 180.0 / 3.14159265358979323846);
  return text;
}

Lab::Lab(std::vector<LabEngine> engines, int room_width, int room_height) {
  for (LabEngine& e : engines) {
    LabPanel p;
    p.fault = e.fault;
    p.engine = std::move(e);
    p.window.assign(window_pixels, 0);
    p.differs.assign(window_pixels, 0);
    panels_.push_back(std::move(p));
  }
  const int n = std::max(1, panel_count());
  // Panels in a 16:10 block, as screens are, and never more than three rows: sixteen
  // panels stand 6 by 3 (1270x770), where five columns would be 1004 rows high.
  columns_ = n <= 3 ? n : std::max(3, static_cast<int>(std::lround(std::sqrt(n * 1.6 * cell_h(1) / cell_w(1)))));
  if ((n + columns_ - 1) / columns_ > 3) columns_ = (n + 2) / 3;
  rows_ = (n + columns_ - 1) / columns_;
  // Engines of the user's own: more lines say where their machine code is shown.
  for (const LabPanel& p : panels_) own_ |= p.engine.process != nullptr;
  // The panels as large as the room allows, by whole numbers: a pixel of the frame
  // stays a square of pixels, and single texels stay countable.
  const int most_w = room_width > 0 ? std::min(room_width, vesa_max_width) : 0;
  const int most_h = room_height > 0 ? std::min(room_height, vesa_max_height) : 0;
  lay_out(1);
  while (zoom_ < max_zoom) {
    lay_out(zoom_ + 1);
    if (width_ <= most_w && height_ <= most_h) continue;
    lay_out(zoom_ - 1);
    break;
  }
}

void Lab::lay_out(int zoom) {
  zoom_ = zoom;
  width_ = std::max(320, gap + columns_ * cell_w(zoom));
  const std::size_t columns = static_cast<std::size_t>((width_ - 2 * gap) / text_cell_width);
  help_lines_ = packed(help_groups, "  ", columns);
  if (own_)
    for (std::string& line : packed(code_groups, " ", columns)) help_lines_.push_back(std::move(line));
  height_ = std::max(200, top_margin + rows_ * cell_h(zoom) + help_top +
                              static_cast<int>(help_lines_.size()) * line_height + help_bottom);
}

int Lab::panel_x(int i) const { return gap + (i % columns_) * cell_w(zoom_); }
int Lab::panel_y(int i) const { return top_margin + (i / columns_) * cell_h(zoom_); }

void Lab::fault(LabPanel& p, const std::string& what, const LabView& view) {
  p.down = true;
  p.fault_scale = view.scale;
  p.fault_angle = view.angle;
  p.fault = what + " at " + exact_view_words(view.scale, view.angle);
  // A hang costs its deadline at every try: while the picture turns, the engine waits
  // for a key to change the view.
  if (what.rfind("hung", 0) == 0) p.hung_at_key = view.keyed;
  // The same fault view after view is told once, until the engine draws well again.
  if (on_fault && what != p.told) on_fault(p.engine.name, p.fault);
  p.told = what;
}

// The engine's draw at the view into composite; false when it did not draw (a fault,
// or the wait given up).
bool Lab::draw_engine(LabPanel& p, const LabView& view, double* us) {
  if (!p.engine.process) {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    p.engine.draw(view.scale, view.angle);
    if (us) *us = std::chrono::duration<double, std::micro>(clock::now() - t0).count();
    return true;
  }
#ifdef TWIRL_LAB_OWN_ENGINES
  // After a fault the engine is tried again once the view has changed.
  if (p.down && view.scale == p.fault_scale && view.angle == p.fault_angle) return false;
  if (p.down && p.hung_at_key == view.keyed) return false;
  p.down = false;
  p.hung_at_key = -1;
  EngineProcess& e = *p.engine.process;
  e.set_picture(texture);
  const DrawOutcome o = e.draw(view.scale, view.angle, stop);
  if (o.stopped) {
    stopped_ = true;
    return false;
  }
  if (!o.fault.empty()) fault(p, o.fault, view);
  else p.told.clear();
  if (!o.drawn) return false;
  for (int i = 0; i < window_rows; ++i)
    std::memcpy(composite + i * screen_width + window_left, e.frame() + i * screen_width + window_left, window_columns);
  if (us) *us = o.us;
  return true;
#else
  // A page has no engines of the user's own.
  return false;
#endif
}

void Lab::draw_panel(LabPanel& p, const LabView& view) {
  // A first draw, not timed, where it is quick: whatever ran before (the screen
  // composed and shown) has left the caches to the panel that comes first, which would
  // otherwise pay for it alone.
  double us = 0;
  if (p.median_us < 1000 && !draw_engine(p, view, nullptr)) return;
  if (!draw_engine(p, view, &us)) return;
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
  // Each figure is of draws at the view shown: a new view starts them afresh.
  if (view.scale != timed_scale_ || view.angle != timed_angle_) {
    for (LabPanel& p : panels_) p.times.clear();
    timed_scale_ = view.scale;
    timed_angle_ = view.angle;
  }
  // Where the loop has waited for the display since the last frame, the processor has
  // dropped to an idle clock and takes a millisecond or two to come back: the panels
  // drawn first would pay for it (a quarter slower, measured). A short spin first.
  using clock = std::chrono::steady_clock;
  const auto now = clock::now();
  if (now - last_frame_end_ > std::chrono::microseconds(500))
    while (clock::now() - now < std::chrono::microseconds(spin_up_us)) {}
  // Drawn in turn, each timed on its own, so no engine's time holds another's.
  for (LabPanel& p : panels_) {
    if (stopped_) return;
    if (p.engine.fault.empty()) draw_panel(p, view);
  }
  if (!counted_ || view.scale != counted_scale_ || view.angle != counted_angle_) {
    const TexelMap exact = exact_texels(view.scale, view.angle);
    const TexelMap rounded = exact_texels(view.scale, view.angle, /*rounded=*/true);
    for (LabPanel& p : panels_) {
      if (!p.engine.fault.empty() || stopped_) continue;
      if (p.engine.process && p.down) {
        p.off = -1;
        continue;
      }
      bool drawn = true;
      const TexelMap map = texel_map([&](std::uint8_t* out) {
        if (!drawn || !draw_engine(p, view, nullptr)) {
          drawn = false;
          return;
        }
        for (int i = 0; i < window_rows; ++i)
          std::memcpy(out + i * window_columns, composite + i * screen_width + window_left, window_columns);
      });
      if (!drawn) {
        p.off = -1;
        continue;
      }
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
  last_frame_end_ = clock::now();
}

void Lab::compose(const LabView& view, std::uint8_t* screen, std::uint8_t text, std::uint8_t background) const {
  std::memset(screen, background, static_cast<std::size_t>(width_) * height_);
  char line[96];
  // A panel's picture at natural size (the difference picture made from it where that is
  // shown), then zoomed onto the screen.
  std::vector<std::uint8_t> shown(view.differences ? window_pixels : 0);
  for (int i = 0; i < panel_count(); ++i) {
    const LabPanel& p = panels_[static_cast<std::size_t>(i)];
    const int x = panel_x(i), y = panel_y(i);
    const std::uint8_t* picture = p.window.data();
    if (view.differences) {
      picture = shown.data();
      for (int k = 0; k < window_pixels; ++k)
        shown[static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>((p.differs[static_cast<std::size_t>(k)] ? lab_red_first : lab_dim_first) +
                                      (p.window[static_cast<std::size_t>(k)] >> 5));
    }
    // A few lone pixels off would be lost at natural size: each is ringed in white, as in
    // the report's picture.
    if (view.differences && p.off > 0 && p.off <= max_ringed)
      for (int k = 0; k < window_pixels; ++k) {
        if (!p.differs[static_cast<std::size_t>(k)]) continue;
        const int cx = k % window_columns, cy = k / window_columns;
        for (int dy = -ring_radius; dy <= ring_radius; ++dy)
          for (int dx = -ring_radius; dx <= ring_radius; ++dx) {
            const int rr = dx * dx + dy * dy;
            const int px = cx + dx, py = cy + dy;
            if (rr < (ring_radius - 1) * (ring_radius - 1) + 1 || rr > ring_radius * ring_radius + 1 || px < 0 ||
                py < 0 || px >= window_columns || py >= window_rows ||
                p.differs[static_cast<std::size_t>(py * window_columns + px)])
              continue;
            shown[static_cast<std::size_t>(py * window_columns + px)] = lab_white;
          }
      }
    for (int r = 0; r < window_rows; ++r) {
      const std::uint8_t* in = picture + r * window_columns;
      std::uint8_t* out = screen + static_cast<std::size_t>(y + r * zoom_) * width_ + x;
      if (zoom_ == 1) {
        std::memcpy(out, in, window_columns);
        continue;
      }
      for (int c = 0; c < window_columns; ++c) std::memset(out + c * zoom_, in[c], static_cast<std::size_t>(zoom_));
      for (int k = 1; k < zoom_; ++k)
        std::memcpy(out + static_cast<std::size_t>(k) * width_, out, window_columns * zoom_);
    }
    int ty = y + window_rows * zoom_ + 4;
    auto put = [&](const std::string& words) {
      draw_text(screen, width_, height_, x, ty, words.c_str(), text);
      ty += line_height;
    };
    put(text::printable_only(p.engine.key + " " + p.engine.name));
    const std::size_t per_line = static_cast<std::size_t>(window_columns * zoom_ / text_cell_width);
    // A fault on the lines of the figures, broken between words.
    auto put_wrapped = [&](const std::string& words, int lines) {
      std::size_t at = 0;
      for (int n = 0; n < lines && at < words.size(); ++n) {
        std::size_t end = std::min(words.size(), at + per_line);
        if (end < words.size())
          if (const std::size_t blank = words.rfind(' ', end); blank != std::string::npos && blank > at) end = blank;
        put(words.substr(at, end - at));
        at = end + (end < words.size() && words[end] == ' ');
      }
    };
    if (!p.engine.fault.empty()) {
      put_wrapped("FAULTY: " + text::printable_only(p.fault), text_lines - 1);
      continue;
    }
    const std::string off = p.off < 0 ? std::string("not counted") : std::to_string(p.off) + " px off";
    if (!p.fault.empty()) {
      put_wrapped("FAULTY: " + text::printable_only(p.fault), text_lines - 2);
      ty = y + window_rows * zoom_ + 4 + (text_lines - 1) * line_height;
      std::snprintf(line, sizeof line, "%.1f \u00b5s, %s", p.median_us, off.c_str());
      put(line);
      continue;
    }
    if (p.engine.process) put(text::printable_only("own: " + p.engine.flags).substr(0, per_line));
    else put(std::string("form: ") + (p.engine.form ? p.engine.form(view.scale, view.angle) : "reference"));
    std::snprintf(line, sizeof line, "%.1f \u00b5s a frame (%.0f/s)", p.median_us,
                  p.median_us > 0 ? 1e6 / p.median_us : 0.0);
    put(line);
    put(off + (p.engine.rounded ? " rounded mapping" : " exact mapping"));
    put(view_note(view.scale, view.angle));
  }
  int help_y = top_margin + rows_ * cell_h(zoom_) + help_top;
  for (const std::string& words : help_lines_) {
    draw_text(screen, width_, height_, gap, help_y, words.c_str(), text);
    help_y += line_height;
  }
}
