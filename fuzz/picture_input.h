// What the two loader targets share: the fuzz bytes as a file the loader can open
// by name, and the one answer both loaders must give for any file, whatever its
// length: colour table from byte 54, pixels from byte 1,078 bottom row first,
// every byte past the end of the file read as 0.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bmp/bmp_file.h"
#include "frame/frame.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace fuzz {

// Starts the stand-in machine headless, with nothing of the host's settings. The
// machine takes a terminal on standard input into raw mode, and only a program's own
// way out gives it back; the fuzzer's exit is not one, so standard input is /dev/null.
inline void start_quiet_machine() {
  const int null = open("/dev/null", O_RDONLY);
  if (null < 0 || dup2(null, 0) < 0) std::abort();
  setenv("TWIRL_VIDEO", "none", 1);
  unsetenv("TWIRL_KEYS");
  unsetenv("TWIRL_CAPTURE");
  unsetenv("TWIRL_MEMORY");
  machine_start();
  // The machine takes every signal that would end a program, SIGALRM among them. The
  // fuzzer sets up its own only where a signal is still at its default, and it needs
  // them: SIGALRM is its clock for slow inputs, SIGABRT a failed check whose input it
  // keeps, the others its interruption and its graceful end.
  for (const int sig : {SIGALRM, SIGABRT, SIGINT, SIGTERM, SIGXFSZ, SIGUSR1, SIGUSR2}) signal(sig, SIG_DFL);
}

// A file in memory, written afresh for every input; opened through /proc so each
// open has its own position, as a file on disk would.
class PictureFile {
 public:
  PictureFile() {
    fd_ = memfd_create("picture", MFD_CLOEXEC);
    if (fd_ < 0) std::abort();
    name_ = "/proc/self/fd/" + std::to_string(fd_);
  }

  const char* hold(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    return name_.c_str();
  }

 private:
  int fd_ = -1;
  std::string name_;
};

inline std::uint8_t byte_at(const std::uint8_t* data, std::size_t size, std::size_t at) {
  return at < size ? data[at] : 0;
}

// Stops the run (libFuzzer reports it as a crash) unless texture and the DAC hold
// what the file says.
inline void check_loaded(const std::uint8_t* data, std::size_t size) {
  for (int k = 0; k < screen_height; ++k)
    for (int x = 0; x < screen_width; ++x) {
      const std::size_t at = 1078 + static_cast<std::size_t>(screen_width) * (screen_height - 1 - k) + x;
      if (texture[k * screen_width + x] != byte_at(data, size, at)) {
        std::fprintf(stderr, "texture (%d, %d) is %d, the file holds %d\n", x, k, texture[k * screen_width + x],
                     byte_at(data, size, at));
        std::abort();
      }
    }
  const DacTable& dac = vga_dac();
  for (int n = 0; n < 256; ++n)
    for (int c = 0; c < 3; ++c) {
      // Entries are blue, green, red, unused; the DAC keeps red, green, blue.
      const std::uint8_t want = byte_at(data, size, bmp8::palette_offset + 4 * n + (2 - c)) >> 2;
      if (dac[n][c] != want) {
        std::fprintf(stderr, "DAC colour %d component %d is %d, the file gives %d\n", n, c, dac[n][c], want);
        std::abort();
      }
    }
}

}  // namespace fuzz
