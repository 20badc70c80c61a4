#include "platform/host/capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "bmp/bmp_file.h"
#include "platform/host/display.h"

namespace host {
namespace {

std::string dir;
std::uint32_t every_n = 1;
bool active = false;

// The last frame written when it was not saved: it stays in the frame buffer until
// the next frame or the next mode set, and the flush comes before either, so only
// where it is is kept, not a copy of it every frame.
const std::uint8_t* last_frame = nullptr;
const std::uint8_t (*last_dac)[3] = nullptr;
std::uint32_t last_number = 0;
bool last_saved = true;

void save(const std::uint8_t* frame, const bmp8::Colours& colours, std::uint32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06u.bmp", number);
  if (!bmp8::write(dir + name, frame, colours)) {
    std::fprintf(stderr, "capture: cannot write %s%s: %s\n", dir.c_str(), name, std::strerror(errno));
  }
}

}  // namespace

bool capture_setup(const std::string& folder, std::uint32_t every, std::string& error) {
  if (folder.empty()) {
    error = "TWIRL_CAPTURE is empty";
    return false;
  }
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    if (::mkdir(folder.c_str(), 0755) != 0) {
      error = "TWIRL_CAPTURE: cannot make folder " + folder + ": " + std::strerror(errno);
      return false;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    error = "TWIRL_CAPTURE: " + folder + " is not a folder";
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "TWIRL_CAPTURE: cannot write in " + folder + ": " + std::strerror(errno);
    return false;
  }
  dir = folder;
  every_n = every;
  active = true;
  return true;
}

bool capture_active() { return active; }

void capture_frame(const std::uint8_t* frame, const std::uint8_t (*dac)[3], std::uint32_t number) {
  if (!active) return;
  if (number % every_n == 0) {
    save(frame, shown_colours(dac), number);
    last_saved = true;
    return;
  }
  last_frame = frame;
  last_dac = dac;
  last_number = number;
  last_saved = false;
}

void capture_flush() {
  if (!active || last_saved) return;
  save(last_frame, shown_colours(last_dac), last_number);
  last_saved = true;
}

}  // namespace host
