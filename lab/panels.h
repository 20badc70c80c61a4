// The lab's screen: every engine drawing the same view side by side, each in a panel
// of its own at natural size, with its name and key, the form it ran, its time per
// frame and its pixels off the exact mapping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/filters.h"
#include "frame/engines.h"

class EngineProcess;

struct LabEngine {
  std::string key;   // "N" ...; "+" for an engine of the user's own
  std::string name;  // as the reports name it
  EngineFunction draw;
  const EngineEntry* entry = nullptr;           // its entry in the engine table, where it has one
  const char* (*form)(float, float) = nullptr;  // the form it takes at a view; none: "reference"
  bool rounded = false;                         // counted against the mapping rounded to the nearest texel
  bool compact = false;                         // twirlite's: its hyperlinear runs over 199 columns
  std::shared_ptr<EngineProcess> process;       // the user's: drawn in a process of its own
  std::string flags;                            // the user's: how it was built ("-O2 -mavx2", "as built")
  std::string fault;                            // set: marked faulty from the start (it never loaded)
};

// The picture, the frame and the row table the engines draw with, owned here and
// pointed to by texture, composite and y320 while this lives.
struct LabBuffers {
  std::vector<std::uint8_t> picture, frame;
  std::vector<std::uint16_t> rows;
  LabBuffers();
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
  int keyed = 0;  // counts the keys that changed the view (the turning alone does not)
};

struct LabPanel {
  LabEngine engine;
  std::vector<double> times;               // its last draws at the view shown, in µs
  double median_us = 0;                    // the median of its last draws (the mean, where the clock is coarse)
  int off = -1;                            // window pixels off the exact (or rounded) mapping at the view counted
  std::vector<std::uint8_t> differs;       // per window pixel: 1 where it takes another texel
  std::vector<std::uint8_t> window;        // the window as last drawn (and filtered), row by row
  std::string fault;                       // empty while the engine has done nothing it must not
  float fault_scale = 0, fault_angle = 0;  // the view of the fault, drawn again only at another
  bool down = false;                       // its last draw ended in a fault at the view of it
  int hung_at_key = -1;                    // hung: drawn again only once a key changes the view
  std::string told;                        // the kind of fault last told, until a draw goes well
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
  // Laid out for a screen of at most room_width x room_height pixels where that is
  // given (the panels zoomed as far as it allows), else at natural size.
  explicit Lab(std::vector<LabEngine> engines, int room_width = 0, int room_height = 0);

  int width() const { return width_; }
  int height() const { return height_; }
  // Each pixel of a panel's picture is zoom x zoom pixels of the screen.
  int zoom() const { return zoom_; }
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

  // Asked every few milliseconds while an engine of the user's draws: true ends the
  // wait (Esc, the end of the lab).
  std::function<bool()> stop;
  // Told of each fault as it is found, with the panel's label.
  std::function<void(const std::string& label, const std::string& fault)> on_fault;
  bool stopped() const { return stopped_; }

 private:
  void draw_panel(LabPanel& p, const LabView& view);
  void count_off(LabPanel& p, float scale, float angle);
  bool draw_engine(LabPanel& p, const LabView& view, double* us);
  void fault(LabPanel& p, const std::string& what, const LabView& view);
  void compose(const LabView& view, std::uint8_t* screen, std::uint8_t text, std::uint8_t background) const;
  void lay_out(int zoom);

  std::vector<LabPanel> panels_;
  int columns_ = 3, rows_ = 2, width_ = 0, height_ = 0, zoom_ = 1;
  std::vector<std::string> help_lines_;
  bool counted_ = false, stopped_ = false, own_ = false;
  float counted_scale_ = 0, counted_angle_ = 0;
  float timed_scale_ = 0, timed_angle_ = 0;
  std::chrono::steady_clock::time_point last_frame_end_{};
};

// The window title's words for a view: "scale 1.05, angle 0.70°".
std::string view_words(float scale, float angle);
// The view to the last bit: the scale and the angle in degrees with as many digits as
// give back the same 32-bit floats ("scale 1.05, angle 0.703125°").
std::string exact_view_words(float scale, float angle);
// The angle in degrees with the fewest digits that give back the float (radians).
std::string exact_degrees(float angle);
// The shortest decimal that gives back the float.
std::string exact_float(float v);
// Why so many pixels are off at this view, where there is a short reason; "".
const char* view_note(float scale, float angle);
