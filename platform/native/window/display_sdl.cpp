// The window that stands in for a VGA monitor. mode_graphics asks the monitor for
// 480-line sync on the 400-line mode: the 320x200 picture with square pixels and
// black bands above and below, in a 4:3 frame. Here that frame is a logical
// 320x240 surface, scaled by whole numbers where the window allows. A larger screen
// (a linear mode, vga.h) is its own logical surface.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "bmp/bmp_file.h"
#include "platform/host/colours.h"
#include "platform/native/display.h"
#include "platform/host/host.h"
#include "files/file_out.h"
#include "platform/host/pc_keys.h"
#include "platform/native/window/sdl_start.h"
#include "platform/native/terminal.h"
#include "platform/native/window/window_keys.h"
#include "platform/doors.h"

namespace host {
namespace {


// Xlib ends the process with exit() on any protocol error, from whichever thread
// made the request: here the display's own, which no exit action can then join.
// Such an error means the window is gone under us (another client destroyed it)
// or broken; the display stops using it and the program is told as if the window
// had been closed.
std::atomic<bool> x_window_lost{false};
int on_x_error(void*, void*) {
  x_window_lost = true;
  return 0;
}

// The X server went away (it ended, or the connection broke). Xlib ends the
// process from this thread if this returns, and its exit() would run into the
// program's threads still running. The program's loop ends it instead, through
// the exit list (a capture keeps its last frame), with an exit code of its own;
// this thread waits here for that, holding nothing the loop needs.
std::atomic<bool> x_connection_lost{false};
int on_x_connection_lost(void*) {
  x_connection_lost = true;
  program_end::request_exit(program_end::exit_display_lost);
  std::fputs("the X display went away\n", stderr);
  for (;;) ::pause();
}

void take_x_errors() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  // The Xlib that SDL has loaded, however it loaded it; never a second one.
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!x11) return;
  using Handler = int (*)(void*, void*);
  using IoHandler = int (*)(void*);
  auto set_handler = reinterpret_cast<Handler (*)(Handler)>(dlsym(x11, "XSetErrorHandler"));
  auto set_io_handler = reinterpret_cast<IoHandler (*)(IoHandler)>(dlsym(x11, "XSetIOErrorHandler"));
  if (set_handler) set_handler(on_x_error);
  if (set_io_handler) set_io_handler(on_x_connection_lost);
  dlclose(x11);  // only the reference just taken; SDL's keeps it loaded
}

// Everything of SDL runs on the display's own thread: the window, its events and
// the drawing. The program's loop only hands over a copy of each frame it wants
// shown, so presenting never slows the frame rate it measures.
class SdlDisplay final : public Display {
 public:
  bool open() override {
    frame_w = screen_width();
    frame_h = screen_height();
    logical_w = frame_w;
    logical_h = frame_w == 320 && frame_h == 200 ? 240 : frame_h;
    shown_.assign(static_cast<std::size_t>(frame_w) * frame_h, 0);
    std::future<bool> opened = ready_.get_future();
    mailbox_.start(false, shown_.size());
    thread_ = std::thread([this] { run(); });
    // The X server can go away while the window is being made: the display's
    // thread then stays in Xlib's handler and never answers. The end is asked for
    // already; the loop acts on it at its next key test, through the exit list, as
    // for a display lost later. Until then this display takes frames and shows none.
    while (opened.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
      if (x_connection_lost) return true;
    if (opened.get()) return true;
    thread_.join();
    return false;
  }

  void close() override {
    if (!thread_.joinable()) return;
    // Its thread is held in Xlib's handler for good; it goes with the process.
    if (x_connection_lost) {
      thread_.detach();
      return;
    }
    mailbox_.stop();
    thread_.join();
  }

  ~SdlDisplay() override { close(); }

  void set_title(const std::string& title) override {
    mailbox_.tell([&] {
      title_ = title;
      title_fresh_ = true;
    });
  }

  bool in_window() const override { return true; }

  void show(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) override { mailbox_.put(frame, dac); }

 private:
  void run() {
    // Signals belong to the program's own thread, where the break is acted on.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    if (!create()) {
      destroy();
      ready_.set_value(false);
      return;
    }
    ready_.set_value(true);
    render();
    std::unique_lock<std::mutex> guard = mailbox_.hold();
    while (!mailbox_.stopped()) {
      mailbox_.wait_for(guard, std::chrono::milliseconds(5), [this] { return title_fresh_; });
      if (mailbox_.stopped()) break;
      const bool draw = mailbox_.take(shown_, shown_dac_);
      std::string title;
      const bool retitle = title_fresh_;
      if (retitle) title.swap(title_);
      title_fresh_ = false;
      guard.unlock();
      if (retitle && !x_window_lost) SDL_SetWindowTitle(window_, title.c_str());
      if (x_window_lost) {
        if (!lost_) bios_keyboard_store(pc_keys::pair_of(pc_keys::Named::escape));
        lost_ = true;
      } else {
        if (draw) render();
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
      }
      guard.lock();
    }
    guard.unlock();
    destroy();
  }

  bool create() {
    if (!sdl_video_start()) return false;
    video_up_ = true;
    x_window_lost = false;
    take_x_errors();
    // Mode 13h's picture twice its size; a larger screen as large as the desktop takes
    // it at a whole number of pixels a pixel.
    int zoom = 2;
    SDL_DisplayMode desktop;
    if (logical_w != 320 && SDL_GetDesktopDisplayMode(0, &desktop) == 0)
      while (zoom > 1 && (zoom * logical_w > desktop.w * 9 / 10 || zoom * logical_h > desktop.h * 9 / 10)) --zoom;
    windowed_w_ = zoom * logical_w;
    windowed_h_ = zoom * logical_h;
    window_ = SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               windowed_w_, windowed_h_, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) return false;
    SDL_SetWindowMinimumSize(window_, logical_w, logical_h);
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return false;
    SDL_RenderSetLogicalSize(renderer_, logical_w, logical_h);
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame_w, frame_h);
    if (!texture_) return false;
    std::fill(shown_.begin(), shown_.end(), 0);
    std::memset(shown_dac_, 0, sizeof shown_dac_);
    return true;
  }

  void destroy() {
    // A window that is gone cannot be taken down: Xlib would report each step as
    // an error of its own and end the process. What is left goes with the process.
    if (lost_) {
      texture_ = nullptr;
      renderer_ = nullptr;
      window_ = nullptr;
      video_up_ = false;
      return;
    }
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (video_up_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_up_ = false;
  }

  void render() {
    std::uint32_t argb[256];
    for (int n = 0; n < 256; ++n) {
      argb[n] = 0xFF000000u | (std::uint32_t(dac_to_8bit(shown_dac_[n][0])) << 16) |
                (std::uint32_t(dac_to_8bit(shown_dac_[n][1])) << 8) | dac_to_8bit(shown_dac_[n][2]);
    }
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
      for (int y = 0; y < frame_h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
        const std::uint8_t* src = shown_.data() + static_cast<std::size_t>(y) * frame_w;
        for (int x = 0; x < frame_w; ++x) row[x] = argb[src[x]];
      }
      SDL_UnlockTexture(texture_);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const SDL_Rect picture{0, (logical_h - frame_h) / 2, frame_w, frame_h};
    SDL_RenderCopy(renderer_, texture_, nullptr, &picture);
    SDL_RenderPresent(renderer_);
  }

  void screenshot() {
    const std::vector<std::uint8_t> bytes =
        bmp8::encode_sized(shown_.data(), frame_w, frame_h, shown_colours(shown_dac_));
    for (int i = 1; i < 10000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "screenshot-%04d.bmp", i);
      if (files::write_whole_file(name, bytes.data(), bytes.size(), files::Existing::keep)) {
        machine::host_line_coming();
        std::fprintf(stderr, "screenshot written to %s\n", name);
        return;
      }
      if (errno != EEXIST) {
        std::fprintf(stderr, "screenshot: cannot write %s: %s\n", name, std::strerror(errno));
        return;
      }
    }
  }

  // SDL takes the full screen as granted as soon as it asks the window manager
  // for it. Where none grants it (a bare X server), SDL would go on drawing for
  // the screen's size in a window that kept its own, so the window shows a
  // magnified corner. There the window itself is made to cover the screen,
  // without a border, and put back as it was on the way out.
  void toggle_full_screen() {
    if (covering_screen_) {
      covering_screen_ = false;
      SDL_SetWindowBordered(window_, SDL_TRUE);
      SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
      SDL_SetWindowPosition(window_, windowed_x_, windowed_y_);
    } else if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) {
      SDL_SetWindowFullscreen(window_, 0);
      SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
    } else {
      SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
      SDL_GetWindowPosition(window_, &windowed_x_, &windowed_y_);
      SDL_Rect screen;
      if (!window_manager_runs() && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &screen) == 0) {
        covering_screen_ = true;
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, screen.x, screen.y);
        SDL_SetWindowSize(window_, screen.w, screen.h);
      } else {
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
      }
    }
    render();
  }

  // On X, a window manager announces itself with a window named in the root
  // window's _NET_SUPPORTING_WM_CHECK that names itself again (a stale one left by
  // a manager that ended does not). Elsewhere SDL's full screen is trusted.
  bool window_manager_runs() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return true;
    auto intern = reinterpret_cast<decltype(&XInternAtom)>(dlsym(x11, "XInternAtom"));
    auto get_property = reinterpret_cast<decltype(&XGetWindowProperty)>(dlsym(x11, "XGetWindowProperty"));
    auto free_data = reinterpret_cast<decltype(&XFree)>(dlsym(x11, "XFree"));
    auto root_of = reinterpret_cast<decltype(&XDefaultRootWindow)>(dlsym(x11, "XDefaultRootWindow"));
    bool runs = true;
    if (intern && get_property && free_data && root_of) {
      ::Display* x = info.info.x11.display;
      const Atom check = intern(x, "_NET_SUPPORTING_WM_CHECK", True);
      auto named = [&](Window w, Window* out) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        const bool got =
            get_property(x, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            type == XA_WINDOW && format == 32 && count == 1 && data;
        if (got) *out = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        if (data) free_data(data);
        return got;
      };
      Window child = 0, again = 0;
      runs = check != None && named(root_of(x), &child) && named(child, &again) && again == child;
    }
    dlclose(x11);
    return runs;
  }

  void handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        bios_keyboard_store(pc_keys::pair_of(pc_keys::Named::escape));  // closing the window is Escape
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) render();
        break;
      case SDL_KEYDOWN: {
        const HostKeyActions window_takes{pace_key, [this] { toggle_full_screen(); }, [this] { screenshot(); }};
        deliver(window_key(e.key.keysym.scancode, e.key.keysym.mod, e.key.repeat), window_takes);
        break;
      }
      default: break;
    }
  }

  std::thread thread_;
  // Whether the window opened; a member, as the thread may outlive open() (above).
  std::promise<bool> ready_;
  FrameMailbox mailbox_;
  bool video_up_ = false;
  bool lost_ = false;
  // The screen's size as the display opened: 320x200, or a linear mode's.
  int frame_w = 320, frame_h = 200;
  int logical_w = 320, logical_h = 240;

  SDL_Window* window_ = nullptr;
  int windowed_w_ = 640, windowed_h_ = 480;
  int windowed_x_ = 0, windowed_y_ = 0;
  bool covering_screen_ = false;
  // The newest title asked for, until the display's thread sets it (under the mailbox's lock).
  std::string title_;
  bool title_fresh_ = false;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint8_t> shown_;
  std::uint8_t shown_dac_[256][3];
};

}  // namespace

std::unique_ptr<Display> open_sdl_display() { return open_display_of<SdlDisplay>(); }

}  // namespace host
