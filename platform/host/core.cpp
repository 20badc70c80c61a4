#include "platform/host/core.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/doors.h"
#include "platform/host/capture.h"
#include "platform/host/status.h"

namespace host {

bool FrameCore::frame_written(Presenter& p, const std::uint8_t* frame, const std::uint8_t (*dac)[3],
                              std::uint32_t number) {
  frames_ = number;
  if (!capture_frame(frame, dac, number)) return false;
  if (!p.showing()) return true;
  const Pace pace = pace_.load();
  if (pace != pace_shown_) show_status(p);
  const std::uint64_t now = p.now_us();
  const int rate = p.rate_hz();
  if (pace == Pace::display && run_.engine) {
    // One pass a presented frame: the wait is for the display's next frame. A pass
    // longer than the display's frame has no wait, and the host still gets its turn
    // (a browser takes a page that never yields for hung and ends it).
    const std::uint64_t until = pass_clock_.pass_ended(now, pace, run_, rate);
    if (until > now && until > p.now_us()) p.wait_until(until);
    else p.pass_done(true);
    shown_at(p.now_us());
    p.present(frame, dac);
  } else {
    const std::uint64_t period = 1000000 / static_cast<std::uint64_t>(rate);
    const bool due = shown_at_us_ == 0 || now - shown_at_us_ >= period;
    if (due) {
      shown_at(now);
      p.present(frame, dac);
    } else {
      p.passed_over(frame, dac);
    }
    // The pass as long as the machine's pace makes it: the wait is where the
    // slower machine would still have been drawing.
    const std::uint64_t until = pass_clock_.pass_ended(now, pace, run_, rate);
    // A pass owed no wait at its start owes none now: the clock is not read again (in
    // the page each reading is a call out to the browser, in an unpaced loop's every pass).
    if (until > now && until > p.now_us()) p.wait_until(until);
    else p.pass_done(due);
  }
  if (pace != Pace::off) pass_clock_.resumed(p.now_us());
  return true;
}

void FrameCore::status(Presenter& p, const RunStatus& run) {
  if (run.engine == run_.engine && run.filter == run_.filter && run.engine_fps_486 == run_.engine_fps_486 &&
      run.filter_cost == run_.filter_cost)
    return;
  run_ = run;
  show_status(p);
}

void FrameCore::show_status(Presenter& p) {
  const Pace pace = pace_.load();
  std::string title = status_title(program_invocation_short_name, run_.engine, run_.filter, pace);
  if (title == title_shown_ && pace == pace_shown_ && !title_shown_.empty()) return;
  pace_shown_ = pace;
  title_shown_ = std::move(title);
  p.show_status(title_shown_, pace);
}

namespace {
std::vector<std::string> end_lines;
bool picture_shown = false;

void say_end_lines() {
  if (!picture_shown) return;
  std::fflush(stdout);
  for (const std::string& line : end_lines) std::fprintf(stderr, "%s\n", line.c_str());
}
}  // namespace

void FrameCore::mode_set() {
  shown_at_us_ = 0;
  picture_shown = true;
}

void say_again_at_end(const std::string& line) {
  if (end_lines.empty()) program_end::at_exit(say_end_lines);
  end_lines.push_back(line);
}

}  // namespace host
