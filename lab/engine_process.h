// An engine of the user's own drawn in a process of its own: the lab forks a child per
// engine, which loads the shared object there (its constructors run there too) and
// draws each view it is sent into buffers shared with the lab. The child sees the
// picture and the row table read only and the frame between two pages it cannot touch;
// the lab checks the bytes around the window after each draw. A crash, a hang past the
// draw's deadline, an exit of any kind, a write where the engine must not write or a
// changed floating-point environment ends that draw as a fault, and the lab goes on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

struct DrawOutcome {
  bool drawn = false;    // the window in frame() is the engine's
  double us = 0;         // the draw's time, taken in the child around the call alone
  std::string fault;     // what went wrong ("crashed with signal 11 (Segmentation fault)"); "" when nothing
  bool stopped = false;  // the wait was given up because stop() asked (Esc, the end)
};

class EngineProcess {
 public:
  // object: the shared object to load; shown: the file as messages name it.
  EngineProcess(std::string object, std::string shown);
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Starts the child and loads the object in it. True with name() set; false with what
  // went wrong in fault (a crash or exit in a constructor: a fault of the engine) or in
  // error (no engine in the file, a process that could not be made).
  bool start(std::string& fault, std::string& error);
  bool running() const { return pid_ > 0; }
  const std::string& name() const { return name_; }

  // The picture the next draws read (64,000 bytes), copied into the shared buffer.
  void set_picture(const std::uint8_t* picture);
  // One guarded draw at the view. stop is asked every few milliseconds while the draw
  // runs; when it says true the wait ends (the child is left to the end of the lab).
  // After a fault the child is gone; the next draw starts it again.
  DrawOutcome draw(float scale, float angle, const std::function<bool()>& stop = {});
  // The frame as the last draw left it (64,000 bytes, the window the engine's).
  const std::uint8_t* frame() const { return composite_; }
  // Ends the child and everything it started.
  void stop();

 private:
  bool spawn(std::string& fault, std::string& error);
  std::string check_around_window();
  std::string ended(int timeout_ms);

  std::string object_, shown_, name_;
  pid_t pid_ = -1;
  int socket_ = -1;
  std::uint8_t* base_ = nullptr;  // the shared buffers as the lab sees them
  std::size_t size_ = 0;
  std::uint8_t *texture_ = nullptr, *composite_ = nullptr;
  std::uint16_t* rows_ = nullptr;
  double usual_us_ = 0;  // the median of its draws so far, for the deadline
  int draws_ = 0;
};

// Every child still running and its whole process group ended at once; safe in a
// signal handler. The lab's end runs it; so may a caller that ends the process itself.
void end_engine_processes();

// A draw's deadline: a hang is a draw that takes longer than this.
int draw_deadline_ms(double usual_us, int draws);
