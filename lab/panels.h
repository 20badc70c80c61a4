// The lab's screen: every engine drawing the same view side by side, each in a panel
// of its own at natural size, with its name and key, the form it ran, its time per
// frame and its pixels off the exact mapping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/filters.h"
#include "frame/engines.h"

struct LabEngine {
  std::string key;   // "N" ...; "+" for an engine of the user's own
  std::string name;  // as the reports name it
  EngineFunction draw;
  const EngineEntry* entry = nullptr;           // its entry in the engine table, where it has one
  const char* (*form)(float, float) = nullptr;  // the form it takes at a view; none: "reference"
  bool rounded = false;                         // counted against the mapping rounded to the nearest texel
  bool compact = false;                         // twirlite's: its hyperlinear runs over 199 columns
  bool checked = false;                         // the user's: each draw checked for writes it must not make
  std::string fault;                            // set: marked faulty from the start and never drawn
};

// The picture, the frame and the row table the engines draw with, owned here and
// pointed to by texture, composite and y320 while this lives.
struct LabBuffers {
  std::vector<std::uint8_t> picture, frame;
  std::vector<std::uint16_t> rows;
  LabBuffers();
};

// What an engine of the user's own must leave as it found it: composite outside the
// window, the picture and the row table. Taken before its draw, held to it after.
struct DrawGuard {
  std::vector<std::uint8_t> frame, picture;
  std::vector<std::uint16_t> rows;
  void take();
  // What the draw did that it must not ("wrote outside its window"), with every byte
  // put back; "" when nothing.
  std::string check();
};

// The table's engines and twirlite's FixedRotateScale (turned its own way), in the
// accuracy report's order.
std::vector<LabEngine> built_in_engines();

struct LabView {
  float scale = 1.05f;
  float angle = 0.012271847f;
  float angle_v = -0.024543693f;
  int smoothing = no_filter;  // row of frame/'s filter table, or no_filter
  bool differences = false;
};

struct LabPanel {
  LabEngine engine;
  std::vector<double> times;          // its last draws, in µs
  double median_us = 0;               // the median of its last draws (the mean, where the clock is coarse)
  int off = -1;                       // window pixels off the exact (or rounded) mapping at the view counted
  std::vector<std::uint8_t> differs;  // per window pixel: 1 where it takes another texel
  std::vector<std::uint8_t> window;   // the window as last drawn (and filtered), row by row
  std::string fault;                  // empty while the engine has done nothing it must not
};

// Colours of the difference picture, which the lab puts in the DAC while it shows it:
// the frame dimmed to eight levels, the differing pixels red over the same levels.
constexpr std::uint8_t lab_dim_first = 1;  // 1..8
constexpr std::uint8_t lab_red_first = 9;  // 9..16
constexpr std::uint8_t lab_white = 255;
// The 8-bit colour of entry n of that palette (0 black, 255 white, the rest unused black).
void difference_colour(int n, std::uint8_t rgb[3]);

class Lab {
 public:
  explicit Lab(std::vector<LabEngine> engines);

  int width() const { return width_; }
  int height() const { return height_; }
  int panel_count() const { return static_cast<int>(panels_.size()); }
  const LabPanel& panel(int i) const { return panels_[static_cast<std::size_t>(i)]; }
  // Where panel i's window stands on the screen (its top-left pixel).
  int panel_x(int i) const;
  int panel_y(int i) const;

  // One frame: the engines draw the view in turn into composite, each timed and
  // filtered as the view says, and their pixels off are counted where the view has
  // changed; then the screen (width() x height() bytes) is composed, its text in
  // colour text on background.
  void frame(const LabView& view, std::uint8_t* screen, std::uint8_t text, std::uint8_t background);

 private:
  void draw_panel(LabPanel& p, const LabView& view);
  void count_off(LabPanel& p, float scale, float angle);
  void compose(const LabView& view, std::uint8_t* screen, std::uint8_t text, std::uint8_t background) const;

  std::vector<LabPanel> panels_;
  int columns_ = 3, rows_ = 2, width_ = 0, height_ = 0;
  bool counted_ = false;
  float counted_scale_ = 0, counted_angle_ = 0;
};

// The window title's words for a view: "scale 1.05, angle 0.70°".
std::string view_words(float scale, float angle);
