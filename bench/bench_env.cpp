#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "bench/bench_env.h"
#include "frame/frame.h"
#include "image/load_test_image.h"
#include "platform/machine.h"
#include "screen/dos_services.h"
#include "screen/overlay.h"
#include "screen/video.h"
#ifdef TWIRL_BENCH_TWIRLITE
#include "twirlite/console.h"
#endif

const char* test_card_path() { return TWIRL_SOURCE_DIR "/assets/testcard.bmp"; }

void bench_machine_start() {
  // The headless host: no window, no terminal drawing, no capture.
  setenv("TWIRL_VIDEO", "none", 1);
  // The keys come from the caller itself: a script that waits for ever keeps the host
  // from ending the run at an empty keyboard, as it ends a run no key can come to.
  setenv("TWIRL_KEYS", "@18446744073709551615", 1);
  unsetenv("TWIRL_CAPTURE");
  unsetenv("TWIRL_MEMORY");
  machine_start();
#ifdef TWIRL_BENCH_TWIRLITE
  // The compact program's console decides here, as at its start, whether it writes to a
  // terminal; standard output is /dev/null by now, so it keeps a transcript.
  console_start();
#endif

  y320 = static_cast<std::uint16_t*>(take_memory(screen_height * sizeof(std::uint16_t)));
  texture = static_cast<std::uint8_t*>(take_memory(frame_bytes));
  if (!y320 || !texture) {
    std::fprintf(stderr, "twirl_bench: no memory for the buffers\n");
    std::exit(1);
  }
  for (int n = 0; n < screen_height; ++n) y320[n] = static_cast<std::uint16_t>(n * screen_width);
  mode_graphics();
  if (LoadTestImage(test_card_path()) == 0) {
    std::fprintf(stderr, "twirl_bench: cannot open %s\n", test_card_path());
    std::exit(1);
  }
  composite = static_cast<std::uint8_t*>(take_memory(frame_bytes));
  if (!composite) {
    std::fprintf(stderr, "twirl_bench: no memory for composite\n");
    std::exit(1);
  }
  clearcomposite();
  setup_fps();
}

int set_report_aside(const char* program) {
  const int report_fd = ::dup(STDOUT_FILENO);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  if (report_fd < 0 || null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0) {
    std::fprintf(stderr, "%s: standard output: ", program);
    std::perror(nullptr);
    return -1;
  }
  ::close(null_fd);
  return report_fd;
}

namespace {
std::map<std::string, std::string>& notes() {
  static std::map<std::string, std::string> n;
  return n;
}
}  // namespace

void note(const std::string& key, const std::string& value) { notes()[key] = value; }

std::string noted(const std::string& key) {
  const auto it = notes().find(key);
  return it == notes().end() ? std::string() : it->second;
}

const std::map<std::string, std::string>& noted_all() { return notes(); }

void report_frames(benchmark::State& state, double pixels_per_frame) {
  const double frames = static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  // Time per pixel; the console shows it in seconds with a prefix ("600ps").
  state.counters["per_px"] =
      benchmark::Counter(frames * pixels_per_frame, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
