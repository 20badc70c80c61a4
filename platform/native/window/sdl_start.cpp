#include "platform/native/window/sdl_start.h"

#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace host {
namespace {

void wayland_log(const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  if (std::strstr(text, "XDG_RUNTIME_DIR")) return;
  std::fputs(text, stderr);
}

void quiet_wayland() {
  static bool done = false;
  if (done) return;
  done = true;
  if (const char* log = std::getenv("SDL_LOGGING"); log && *log) return;
  // The library SDL will use, loaded once for the process; it stays loaded.
  void* wayland = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (!wayland) return;
  using Handler = void (*)(const char*, va_list);
  auto set_handler = reinterpret_cast<void (*)(Handler)>(dlsym(wayland, "wl_log_set_handler_client"));
  if (set_handler) set_handler(wayland_log);
}

}  // namespace

bool sdl_video_start() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  quiet_wayland();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // SDL falls back to its offscreen driver where no display is found: a window
  // nobody sees. Only a driver asked for by name may be one of those.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) && !(asked && *asked)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  return true;
}

namespace {
SDL_Rect desktop_room{0, 0, 0, 0};
}  // namespace

bool sdl_display_can_open() {
  bool can = false;
  std::thread probe([&can] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    can = sdl_video_start();
    if (!can) return;
    if (SDL_GetDisplayUsableBounds(0, &desktop_room) != 0) desktop_room = SDL_Rect{0, 0, 0, 0};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  });
  probe.join();
  return can;
}

bool sdl_desktop_room(int& width, int& height) {
  // A frame of a few pixels each side and a title bar above: what most window
  // managers add to the window's own size.
  constexpr int frame_width = 16, frame_height = 40;
  if (desktop_room.w <= frame_width || desktop_room.h <= frame_height) return false;
  width = desktop_room.w - frame_width;
  height = desktop_room.h - frame_height;
  return true;
}

}  // namespace host
