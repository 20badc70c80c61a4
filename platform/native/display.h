// A display shows the frame buffer through the DAC while the machine is in mode
// 13h. The kinds there are form a table, chosen by TWIRL_VIDEO at start-up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

// The newest frame, for a display that draws on a thread of its own: the program's
// loop puts a copy of each frame it wants shown and goes on at once; the drawing
// thread takes the newest when it is ready, and frames it had no time for are
// dropped. What else the two threads share (a title, a stop) is changed under the
// mailbox's lock, through tell.
class FrameMailbox {
 public:
  // Before the drawing thread starts: not stopped, frames of the given size (the
  // screen's as the display opens: 320x200, or a linear mode's), and black waiting
  // when asked (mode 13h starts black: frame buffer cleared, index 0 black until the
  // picture's palette is loaded).
  void start(bool black_first, std::size_t frame_bytes);
  // The program's side.
  void put(const std::uint8_t* frame, const std::uint8_t (*dac)[3]);
  template <typename Change>
  void tell(Change change) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      change();
    }
    wake_.notify_one();
  }
  void stop() {
    tell([this] { stopped_ = true; });
  }

  // The drawing thread's side, with the lock held in guard.
  std::unique_lock<std::mutex> hold() { return std::unique_lock<std::mutex>(lock_); }
  // Waits until a frame came, the mailbox was stopped or also() holds; at most limit
  // where one is given.
  template <typename Also>
  void wait(std::unique_lock<std::mutex>& guard, Also also) {
    wake_.wait(guard, [&] { return fresh_ || stopped_ || also(); });
  }
  template <typename Also>
  void wait_for(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds limit, Also also) {
    wake_.wait_for(guard, limit, [&] { return fresh_ || stopped_ || also(); });
  }
  bool stopped() const { return stopped_; }
  // The newest frame copied out (frame takes its size), if one came since the last take.
  bool take(std::vector<std::uint8_t>& frame, std::uint8_t (*dac)[3]);
  // The frame last put is to be taken again (the whole picture wanted anew).
  void again() { fresh_ = true; }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool fresh_ = false, stopped_ = false;
  std::vector<std::uint8_t> frame_;
  std::uint8_t dac_[256][3];
};

class Display {
 public:
  virtual ~Display() = default;
  // Mode 13h set: show a black screen. False when this display cannot open here.
  virtual bool open() = 0;
  // Mode 3 set, or the process ends.
  virtual void close() = 0;
  // A frame to show; the host calls this at most max_rate_hz() times a second.
  virtual void show(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) = 0;
  // Window or terminal events: keys go into the BIOS buffer.
  virtual void pump() {}
  // Waits up to ms for an event of this display; used while the program waits for a key.
  virtual void wait(int ms);
  virtual int max_rate_hz() const { return 70; }
  // The process dies of a signal while this display is open: put back what it took
  // over, with async-signal-safe calls only (write(2), never stdio or a lock), and
  // never waiting long on a terminal that does not read.
  // Also called when the process stops (Ctrl-Z); resume() then takes it all
  // back and shows the frame again, from the program's own thread.
  virtual void restore_in_signal() noexcept {}
  virtual void resume() {}
  // The status line, where this display has a title to show it in.
  virtual void set_title(const std::string&) {}
  // What the display adds to the terminal's title (its own cost, say), or nothing.
  // Safe from the program's thread while the display draws on its own.
  virtual std::string title_note() { return {}; }
  // The picture is in a window of its own, so the terminal keeps the text screen.
  virtual bool in_window() const { return false; }
  // The picture is drawn in the terminal itself: text written to it now is lost.
  virtual bool takes_terminal() const { return false; }
};

// Ctrl+F12, taken by a display before the program sees it: the machine's next
// pace (see pace.h). Safe from any thread.
void pace_key();

// One kind of display, as TWIRL_VIDEO names it. open gives an open display, or
// nullptr where this kind cannot open here. can_open, where there is one, says
// before trying whether the kind can open here: at start-up, so the display is
// chosen before the program prints anything, and for a kind taking the place of
// one before it in the table that cannot open. The last kind must always open.
struct DisplayKind {
  const char* name;
  std::unique_ptr<Display> (*open)();
  bool (*can_open)();
  // The room its window may take on the desktop, where it has one (else nullptr):
  // known once can_open has answered yes.
  bool (*room)(int& width, int& height) = nullptr;
};

// In the order of the table: the first is the default, a failed one is stood in
// for by the next that can stand in.
extern const DisplayKind display_kinds[];
extern const int display_kind_count;

// Opens a display of type D, or nullptr when it cannot open here.
template <typename D>
std::unique_ptr<Display> open_display_of() {
  auto d = std::make_unique<D>();
  if (!d->open()) return nullptr;
  return d;
}

}  // namespace host
