// What every host does with a written frame and with the status the programs do not
// draw: the capture, the machine's pace, when a frame is shown, the titles. A host
// keeps only what its own display and clock do, behind Presenter; its
// host::frame_written and host::status hand on to the one FrameCore it owns.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/host/pace.h"
#include "platform/pc_types.h"

namespace host {

// How a host shows the picture and keeps time, as the core sees it.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // A picture is being shown (the machine is in mode 13h and a display shows it).
  virtual bool showing() = 0;
  // The most frames a second the display presents.
  virtual int rate_hz() = 0;
  virtual std::uint64_t now_us() = 0;
  // Holds the machine back until the time given by now_us's clock.
  virtual void wait_until(std::uint64_t until_us) = 0;
  virtual void present(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) = 0;
  // A frame not shown because the display's next frame was not yet due.
  virtual void passed_over(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) {
    (void)frame;
    (void)dac;
  }
  // The pass ended with no wait owed; presented tells whether its frame was shown.
  virtual void pass_done(bool presented) { (void)presented; }
  // The title, or the pace alone, changed.
  virtual void show_status(const std::string& title, Pace pace) = 0;
};

class FrameCore {
 public:
  // The capture, then the picture and the pace's wait. False once the capture is lost.
  bool frame_written(Presenter& p, const std::uint8_t* frame, const std::uint8_t (*dac)[3], std::uint32_t number);
  // What the loop runs from now on; cheap when nothing changed.
  void status(Presenter& p, const RunStatus& run);
  // The titles made again if the pace changed since they were last shown.
  void status_if_pace_changed(Presenter& p) {
    if (pace_.load() != pace_shown_) show_status(p);
  }
  void show_status(Presenter& p);

  // A mode set: the next frame is shown whenever it comes.
  void mode_set();
  // A frame shown outside frame_written (one passed over, shown once the program waits).
  void shown_at(std::uint64_t now_us) { shown_at_us_ = now_us ? now_us : 1; }

  // Ctrl+F12, from whichever thread sees it.
  void pace_key() { pace_.store(next_pace(pace_.load())); }
  void set_pace(Pace pace) { pace_.store(pace); }
  Pace pace() const { return pace_.load(); }
  const std::string& title() const { return title_shown_; }
  std::uint32_t frames() const { return frames_; }

 private:
  std::atomic<Pace> pace_{Pace::off};
  Pace pace_shown_ = Pace::off;
  PassClock pass_clock_;
  // What the loop runs, as it last said; no engine until it says.
  RunStatus run_;
  std::string title_shown_;
  std::uint64_t shown_at_us_ = 0;  // 0: no frame shown since the mode set
  std::uint32_t frames_ = 0;
};

// A line of the machine's own on standard error said again once the program has
// ended, where a clear of the text screen or the picture may have taken it from view:
// only after a run that showed a picture, since one that never did (--version, the
// usage text) left the line standing where it was said.
void say_again_at_end(const std::string& line);

// A line of the host's about the display (one that could not open), for standard
// error: held until display_matters, the program's first look at the keyboard or
// its first mode set, so a run that never gets there (--help, --version, the usage
// text) prints its own text and nothing else.
void say_when_display_matters(const std::string& line);
void display_matters();

}  // namespace host
