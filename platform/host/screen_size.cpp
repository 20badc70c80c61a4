#include "platform/host/host.h"

#include <string>

#include "platform/host/capture.h"
#include "platform/host/settings.h"

namespace host {
namespace {
int width = 320, height = 200;
}  // namespace

// A screen the capture cannot hold ends the run as a bad setting, before its first
// frame, rather than losing the capture at it.
void screen_size(int w, int h) {
  if (std::string error; !capture_takes(w, h, error)) bad_setting(error);
  width = w;
  height = h;
}
int screen_width() { return width; }
int screen_height() { return height; }

}  // namespace host
