/*
 * Keeps one screen size for the whole process, 320x200 until screen_size replaces it.
 */
#include "platform/host/host.h"

namespace host {
namespace {
int width = 320, height = 200;
}  // namespace

void screen_size(int w, int h) {
  width = w;
  height = h;
}
int screen_width() { return width; }
int screen_height() { return height; }

}  // namespace host
