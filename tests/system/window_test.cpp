// Both programs in a real window: an X server of the test's own (Xvfb), keys
// pressed with xdotool, the window read back with ImageMagick's import and
// compared, pixel block by pixel block, with the frames the program captured.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "frame/engines.h"
#include "frame/filters.h"
#include "frame/frame.h"
#include "run_program.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define TWIRL_HAVE_XLIB 1
#endif

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

const std::string card = TESTCARD_BMP;
// Often enough to see a key act within a moment, seldom enough not to fill the
// disk when the optimised programs draw some ten thousand frames a second. Never
// a multiple of 256: both programs start turning by pi/128 a frame, and frames
// 256 apart would look like a picture standing still.
#ifdef NDEBUG
const char* const capture_every = "500";
#else
const char* const capture_every = "50";
#endif

const char* const pixtwirl_closing =
    "Psst. Testing out the original code or modification you did to it? Then press\n";

// ---------------------------------------------------------------------------
// Children: the X server, the tools and the programs.

std::string find_tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

// A process of the test's with standard input from /dev/null and its output read
// on a thread of its own, so a program that writes a lot never blocks on a pipe.
// It dies with the test (PR_SET_PDEATHSIG) and is killed if still running at the end.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::string& cwd = {}, int keep_fd = -1) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      // Only what the test sets reaches the programs, and the test's own display.
      if (entry.rfind("TWIRL_", 0) == 0 || entry.rfind("SDL_", 0) == 0) continue;
      bool replaced = false;
      for (const auto& [k, v] : env) replaced |= entry.rfind(k + "=", 0) == 0;
      if (!replaced) env_text.push_back(entry);
    }
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = argv;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    reader_ = std::thread([this, o = out[0], e = err[0]] { drain(o, e); });
  }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  ~Child() {
    if (running()) ::kill(pid_, SIGKILL);
    finish(10s);
  }

  pid_t pid() const { return pid_; }

  // Waits for the end; the exit code, or -1 after a signal or the time limit
  // (the child is killed then).
  int finish(std::chrono::milliseconds limit) {
    const auto deadline = steady::now() + limit;
    while (running()) {
      if (steady::now() > deadline) {
        timed_out_ = true;
        ::kill(pid_, SIGKILL);
      }
      std::this_thread::sleep_for(5ms);
    }
    if (reader_.joinable()) reader_.join();
    return code_;
  }

  bool running() {
    if (reaped_ || pid_ <= 0) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    reaped_ = true;
    if (r != pid_) return false;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }

  bool timed_out() const { return timed_out_; }
  // Only after finish().
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void drain(int out, int err) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    char buf[65536];
    while (open > 0) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        } else {
          (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
        }
      }
    }
  }

  pid_t pid_ = -1;
  bool reaped_ = false, timed_out_ = false;
  int code_ = -1;
  std::thread reader_;
  std::string out_, err_;
};

struct ToolResult {
  int code = -1;
  std::string out, err;
};

// One of the X tools against the test's display, with a time limit.
ToolResult tool(const std::vector<std::string>& argv, std::chrono::milliseconds limit = 20s,
                const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> words = argv;
  words[0] = find_tool(words[0]);
  Child c(words, env);
  ToolResult r;
  r.code = c.finish(limit);
  r.out = c.out();
  r.err = c.err();
  return r;
}

// Sends the message a window manager sends when the user closes a window. xdotool
// of this vintage can only destroy a window outright, which is not a close.
bool close_politely(unsigned long window) {
#ifdef TWIRL_HAVE_XLIB
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return false;
  auto open = reinterpret_cast<Display* (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
  auto intern = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(::dlsym(x11, "XInternAtom"));
  auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(::dlsym(x11, "XSendEvent"));
  auto sync = reinterpret_cast<int (*)(Display*, Bool)>(::dlsym(x11, "XSync"));
  auto close = reinterpret_cast<int (*)(Display*)>(::dlsym(x11, "XCloseDisplay"));
  if (!open || !intern || !send || !sync || !close) return false;
  Display* d = open(nullptr);
  if (!d) return false;
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = intern(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(intern(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const bool sent = send(d, window, False, NoEventMask, &e) != 0;
  sync(d, False);
  close(d);
  return sent;
#else
  (void)window;
  return false;
#endif
}

// ---------------------------------------------------------------------------
// Frames and screenshots.

// A 320x200 picture of palette indices and its 256 colours, as the BMP layout
// both loaders read holds them: colours at 54 (blue, green, red, unused), pixels
// at 1,078 from the bottom row up.
struct Frame {
  std::vector<unsigned char> pixels;
  std::array<unsigned char, 768> rgb{};
  bool valid() const { return pixels.size() == 64000; }
  std::array<unsigned char, 3> colour(int x, int y) const {
    const int i = pixels[y * 320 + x];
    return {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  }
};

Frame load_frame(const std::filesystem::path& p) {
  Frame f;
  const auto file = read_file(p);
  if (file.size() < 65078) return f;
  f.pixels = frame_pixels(p);
  for (int n = 0; n < 256; ++n)
    for (int k = 0; k < 3; ++k) f.rgb[3 * n + k] = file[54 + 4 * n + 2 - k];
  return f;
}

// The frame-rate number changes once a second and is not the same from one frame
// to the next: rows 0..7 of columns 0..47.
bool in_fps_number(int x, int y) { return y < 8 && x < 48; }

bool same_apart_from_fps(const Frame& a, const Frame& b) {
  if (!a.valid() || !b.valid() || a.rgb != b.rgb) return false;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (!in_fps_number(x, y) && a.pixels[y * 320 + x] != b.pixels[y * 320 + x]) return false;
  return true;
}

struct Shot {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  std::array<unsigned char, 3> at(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * w + x);
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  bool lit(int x, int y) const {
    const auto c = at(x, y);
    return c[0] || c[1] || c[2];
  }
};

// A binary PPM, as import writes it.
std::optional<Shot> parse_ppm(const std::string& data) {
  std::size_t at = 0;
  auto token = [&]() -> std::string {
    for (;;) {
      while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
      if (at < data.size() && data[at] == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
        continue;
      }
      break;
    }
    const std::size_t start = at;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    return data.substr(start, at - start);
  };
  if (token() != "P6") return std::nullopt;
  Shot s;
  s.w = std::atoi(token().c_str());
  s.h = std::atoi(token().c_str());
  if (token() != "255" || s.w <= 0 || s.h <= 0) return std::nullopt;
  ++at;  // the single blank after the maximum
  const std::size_t bytes = 3 * static_cast<std::size_t>(s.w) * s.h;
  if (data.size() < at + bytes) return std::nullopt;
  s.rgb.assign(data.begin() + at, data.begin() + at + bytes);
  return s;
}

// Where the frame stands in a screenshot: each frame pixel a k x k block whose top
// left is (ox + k*x, oy + k*y).
struct Placement {
  int k = 0, ox = 0, oy = 0;
  bool operator==(const Placement&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Placement& p) {
  return o << "scale " << p.k << " at (" << p.ox << ", " << p.oy << ")";
}

// The last run of lit columns of a picture, and the lit rows within it.
template <typename Lit>
bool extent(int w, int h, Lit lit, int& x0, int& x1, int& y0, int& y1) {
  x1 = -1;
  for (int x = w - 1; x >= 0 && x1 < 0; --x)
    for (int y = 0; y < h; ++y)
      if (lit(x, y)) {
        x1 = x;
        break;
      }
  if (x1 < 0) return false;
  x0 = x1;
  for (;;) {
    bool any = false;
    for (int y = 0; y < h && x0 > 0; ++y) any |= lit(x0 - 1, y);
    if (!any) break;
    --x0;
  }
  y0 = h, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = x0; x <= x1; ++x)
      if (lit(x, y)) {
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  return true;
}

// Finds the frame in the screenshot from the extent of its lit part, then checks
// every pixel of the screenshot: inside the picture the colour of its frame pixel
// (the frame-rate number aside), outside it black. Fails unless the blocks are
// square and the whole picture is in view.
testing::AssertionResult shows(const Shot& s, const Frame& f, Placement* where = nullptr) {
  if (!f.valid()) return testing::AssertionFailure() << "no frame to compare with";
  int fx0, fx1, fy0, fy1, sx0, sx1, sy0, sy1;
  auto frame_lit = [&](int x, int y) {
    const auto c = f.colour(x, y);
    return !in_fps_number(x, y) && (c[0] || c[1] || c[2]);
  };
  if (!extent(320, 200, frame_lit, fx0, fx1, fy0, fy1)) return testing::AssertionFailure() << "frame is black";
  if (!extent(s.w, s.h, [&](int x, int y) { return s.lit(x, y); }, sx0, sx1, sy0, sy1))
    return testing::AssertionFailure() << "window is black";
  const int fw = fx1 - fx0 + 1, fh = fy1 - fy0 + 1, sw = sx1 - sx0 + 1, sh = sy1 - sy0 + 1;
  if (sw % fw || sh % fh || sw / fw != sh / fh)
    return testing::AssertionFailure() << "not square whole-number blocks: frame part " << fw << "x" << fh
                                       << " shown " << sw << "x" << sh;
  Placement p{sw / fw, sx0 - sw / fw * fx0, sy0 - sw / fw * fy0};
  if (where) *where = p;
  if (p.ox < 0 || p.oy < 0 || p.ox + 320 * p.k > s.w || p.oy + 200 * p.k > s.h)
    return testing::AssertionFailure() << "picture not wholly in the " << s.w << "x" << s.h << " window: " << p;
  int wrong = 0;
  std::string first;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      const bool inside = x >= p.ox && x < p.ox + 320 * p.k && y >= p.oy && y < p.oy + 200 * p.k;
      std::array<unsigned char, 3> want{0, 0, 0};
      if (inside) {
        const int fx = (x - p.ox) / p.k, fy = (y - p.oy) / p.k;
        if (in_fps_number(fx, fy)) continue;
        want = f.colour(fx, fy);
      }
      if (s.at(x, y) != want && wrong++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(s.at(x, y)[0]) +
                " where " + std::to_string(want[0]) + " belongs";
    }
  if (wrong) return testing::AssertionFailure() << wrong << " pixels differ, first " << first << "; " << p;
  return testing::AssertionSuccess() << p;
}

// Where the monitor puts the 4:3 frame in a window of w x h: the largest whole
// scale of 320x240 that fits, centred, the picture 20 lines of it down.
Placement centred(int w, int h) {
  const int k = std::min(w / 320, h / 240);
  return {k, (w - 320 * k) / 2, (h - 240 * k) / 2 + 20 * k};
}

// ---------------------------------------------------------------------------
// The X server, one per test program.

struct XServer {
  std::unique_ptr<Child> process;
  std::string display;  // ":N"; empty when it did not start
};

// Xvfb on a free display number of its own choosing, which it writes once it
// takes connections.
XServer start_x_server() {
  XServer x;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return x;
  x.process = std::make_unique<Child>(
      std::vector<std::string>{find_tool("Xvfb"), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                               "1024x768x24", "-nolisten", "tcp", "-noreset"},
      std::map<std::string, std::string>{}, std::string{}, fds[1]);
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = steady::now() + 20s;
  while (steady::now() < deadline && number.find('\n') == std::string::npos) {
    if (::poll(&p, 1, 200) > 0) {
      char c[16];
      const ssize_t n = ::read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<std::size_t>(n));
    }
  }
  ::close(fds[0]);
  if (number.find('\n') != std::string::npos) x.display = ":" + number.substr(0, number.find('\n'));
  return x;
}

void stop_x_server(XServer& x) {
  if (!x.process) return;
  ::kill(x.process->pid(), SIGTERM);
  x.process->finish(10s);
  x.process.reset();
}

class WindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* t : {"Xvfb", "xdotool", "import"})
      if (find_tool(t).empty()) missing_ += std::string(missing_.empty() ? "" : ", ") + t;
    if (!missing_.empty()) return;
    server_ = start_x_server();
    if (!server_.display.empty()) ::setenv("DISPLAY", server_.display.c_str(), 1);
  }

  static void TearDownTestSuite() { stop_x_server(server_); }

  void SetUp() override {
    if (!missing_.empty())
      GTEST_SKIP() << "the window test needs " << missing_ << " (scripts/setup.sh installs them)";
    ASSERT_FALSE(server_.display.empty()) << "Xvfb did not start";
    for (int i = 0; i < 200; ++i) rows_[i] = static_cast<std::uint16_t>(i * 320);
    const auto file = read_file(card);
    ASSERT_EQ(file.size(), 65078u);
    picture_.resize(64000);
    for (int row = 0; row < 200; ++row)
      std::copy_n(file.begin() + 1078 + (199 - row) * 320, 320, picture_.begin() + row * 320);
  }

  void TearDown() override {
    program_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Starts a program on the bundled card in the window, with the prompt answered,
  // some frames captured, in a folder of its own; waits for its window.
  void start(const std::string& exe, const std::string& name) {
    dir_ = fresh_folder("window-" + name);
    captures_ = dir_ / "frames";
    std::filesystem::create_directories(captures_);
    program_ = std::make_unique<Child>(
        std::vector<std::string>{exe, card},
        std::map<std::string, std::string>{{"TWIRL_VIDEO", "sdl"},
                                           {"TWIRL_KEYS", "space"},
                                           {"TWIRL_CAPTURE", captures_.string()},
                                           {"TWIRL_CAPTURE_EVERY", capture_every}},
        dir_.string());
    // The window is titled with the program's name.
    const std::string title = "^" + std::filesystem::path(exe).filename().string() + "$";
    const ToolResult found = tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", title}, 30s);
    ASSERT_EQ(found.code, 0) << found.err;
    window_ = std::stoul(found.out);
    ASSERT_NE(window_, 0u);
    // Without a window manager nobody gives the window the keyboard; ask for it.
    ASSERT_EQ(tool({"xdotool", "windowfocus", "--sync", std::to_string(window_)}).code, 0);
  }

  void press(const std::string& keys) {
    const ToolResult r = tool({"xdotool", "key", "--clearmodifiers", keys});
    ASSERT_EQ(r.code, 0) << r.err;
  }

  std::optional<Shot> screenshot() {
    const ToolResult r = tool({"import", "-silent", "-window", std::to_string(window_), "-depth", "8", "ppm:-"});
    if (r.code != 0) return std::nullopt;
    return parse_ppm(r.out);
  }

  // The newest captured frame that is surely complete: the one before the newest.
  // Older ones are removed, so a fast program does not fill the disk.
  std::optional<std::pair<std::uint32_t, Frame>> latest_frame() {
    std::vector<std::filesystem::path> frames = captured_frames(captures_);
    if (frames.size() < 2) return std::nullopt;
    const auto& p = frames[frames.size() - 2];
    for (std::size_t i = 0; i + 2 < frames.size(); ++i) std::filesystem::remove(frames[i]);
    const std::string stem = p.stem().string();
    return std::pair{static_cast<std::uint32_t>(std::stoul(stem.substr(6))), load_frame(p)};
  }

  // Waits until two captures in a row show the same still picture, and it passes
  // the check given; returns it.
  Frame still_frame(const std::function<bool(const Frame&)>& check = {}) {
    const auto deadline = steady::now() + 30s;
    std::uint32_t last_number = 0;
    Frame last;
    while (steady::now() < deadline && program_->running()) {
      if (auto f = latest_frame(); f && f->first != last_number) {
        if (same_apart_from_fps(f->second, last) && (!check || check(f->second))) return f->second;
        last_number = f->first;
        last = f->second;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no still picture" << (check ? " of the view expected" : "") << " within 30 s";
    return {};
  }

  // Waits until the picture moves: two captures in a row that differ.
  void moving() {
    const auto deadline = steady::now() + 30s;
    std::uint32_t last_number = 0;
    Frame last;
    while (steady::now() < deadline && program_->running()) {
      if (auto f = latest_frame(); f && f->first != last_number) {
        if (last.valid() && !same_apart_from_fps(f->second, last)) return;
        last_number = f->first;
        last = f->second;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the picture did not move within 30 s";
  }

  // The window shows the frame, placed as accepted: tried for a while, since a
  // resize or a new frame reaches the window only at its next present.
  testing::AssertionResult window_shows_if(const Frame& f, const std::function<bool(const Placement&)>& accept,
                                           const std::string& wanted, Placement* where = nullptr) {
    Placement got;
    const auto deadline = steady::now() + 5s;
    testing::AssertionResult last = testing::AssertionFailure() << "no screenshot";
    while (steady::now() < deadline) {
      if (auto s = screenshot()) {
        last = shows(*s, f, &got);
        if (last && accept(got)) {
          if (where) *where = got;
          return last;
        }
        if (last) last = testing::AssertionFailure() << "picture at " << got << ", not " << wanted;
      }
      std::this_thread::sleep_for(50ms);
    }
    return last;
  }

  testing::AssertionResult window_shows_at(const Frame& f, const Placement& want) {
    std::ostringstream text;
    text << want;
    return window_shows_if(f, [&](const Placement& p) { return p == want; }, text.str());
  }

  void resize(int w, int h) {
    ASSERT_EQ(tool({"xdotool", "windowsize", "--sync", std::to_string(window_), std::to_string(w),
                    std::to_string(h)}).code, 0);
  }

  // The window of pixtwirl's engine e at a view, with the filter run after it.
  std::vector<unsigned char> engine_window(int e, float scale, float angle, void (*filter)() = nullptr) {
    std::vector<unsigned char> frame(64000, 0);
    texture = picture_.data();
    composite = frame.data();
    y320 = rows_;
    engine_table[e].draw(scale, angle);
    if (filter) filter();
    return cut(frame);
  }

  static std::vector<unsigned char> cut(const std::vector<unsigned char>& frame) {
    std::vector<unsigned char> w;
    for (int y = 0; y < 200; ++y) w.insert(w.end(), frame.begin() + y * 320 + 60, frame.begin() + y * 320 + 260);
    return w;
  }

  static inline std::string missing_;
  static inline XServer server_;

  std::vector<unsigned char> picture_;
  std::uint16_t rows_[200];
  std::filesystem::path dir_, captures_;
  std::unique_ptr<Child> program_;
  unsigned long window_ = 0;
};

constexpr float right_angle = 1.5707964f;

TEST_F(WindowTest, PixtwirlKeysInTheWindowAndThePictureItShows) {
  start(PIXTWIRL_EXE, "pixtwirl");
  ASSERT_FALSE(HasFatalFailure());

  // Y stills the picture at natural size, a quarter turn round.
  press("y");
  const auto view_y = engine_window(0, 1, right_angle);
  Frame f = still_frame([&](const Frame& f) { return cut(f.pixels) == view_y; });
  EXPECT_TRUE(window_shows_at(f, {2, 0, 40}));  // 640x480: 640x400 between 40-line black bands

  // An engine key: the pipelined extended one draws the still view its own way.
  const auto view_x = engine_window(4, 1, right_angle);
  ASSERT_NE(view_x, view_y);
  press("x");
  f = still_frame([&](const Frame& f) { return cut(f.pixels) == view_x; });
  EXPECT_TRUE(window_shows_at(f, {2, 0, 40}));

  // A filter key: trilinear over that.
  const auto view_x3 = engine_window(4, 1, right_angle, trilinear);
  ASSERT_NE(view_x3, view_x);
  press("3");
  f = still_frame([&](const Frame& f) { return cut(f.pixels) == view_x3; });
  EXPECT_TRUE(window_shows_at(f, {2, 0, 40}));

  // The left arrow sets it turning; the right arrow stops it again.
  press("Left");
  moving();
  press("Right");
  f = still_frame();
  EXPECT_NE(cut(f.pixels), view_x3);
  EXPECT_TRUE(window_shows_at(f, {2, 0, 40}));

  press("Escape");
  EXPECT_EQ(program_->finish(20s), 1) << program_->err();
  EXPECT_NE(program_->out().find(pixtwirl_closing), std::string::npos) << program_->out();
}

TEST_F(WindowTest, ResizeFullScreenPrintScreenAndClose) {
  start(PIXTWIRL_EXE, "host-keys");
  ASSERT_FALSE(HasFatalFailure());
  press("y");
  const auto view_y = engine_window(0, 1, right_angle);
  const Frame f = still_frame([&](const Frame& f) { return cut(f.pixels) == view_y; });

  // The window in the screen's corner, so any size up to the screen's is in view.
  ASSERT_EQ(tool({"xdotool", "windowmove", "--sync", std::to_string(window_), "0", "0"}).code, 0);
  struct Size { int w, h; };
  for (const Size s : {Size{1000, 700}, Size{500, 400}, Size{1024, 768}, Size{1000, 500}, Size{641, 481}}) {
    resize(s.w, s.h);
    EXPECT_TRUE(window_shows_at(f, centred(s.w, s.h))) << s.w << "x" << s.h;
  }

  // Alt+Enter asks for the whole screen and draws for its size: the largest whole
  // scale of a 1024x768 screen is 3. A bare X server has no window manager to
  // grant the request, so the window keeps its size and the picture is not
  // centred in it; square and whole it must be all the same. The second Alt+Enter
  // brings back the window as it was.
  resize(1000, 700);
  EXPECT_TRUE(window_shows_at(f, centred(1000, 700)));
  const int screen_scale = centred(1024, 768).k;
  press("alt+Return");
  EXPECT_TRUE(window_shows_if(f, [&](const Placement& p) { return p.k == screen_scale; },
                              "scale " + std::to_string(screen_scale)));
  press("alt+Return");
  EXPECT_TRUE(window_shows_at(f, centred(1000, 700)));
  EXPECT_TRUE(program_->running());

  // Print Screen: the frame shown, in the layout the loaders read, in the
  // program's current folder.
  press("Print");
  const auto shot_path = dir_ / "screenshot-0001.bmp";
  const auto deadline = steady::now() + 10s;
  while (steady::now() < deadline && !(std::filesystem::exists(shot_path) &&
                                       std::filesystem::file_size(shot_path) == 65078))
    std::this_thread::sleep_for(20ms);
  const Frame printed = load_frame(shot_path);
  ASSERT_TRUE(printed.valid());
  EXPECT_TRUE(same_apart_from_fps(printed, f));
  EXPECT_TRUE(window_shows_at(printed, centred(1000, 700)));
  press("Print");
  for (auto until = steady::now() + 10s; steady::now() < until && !std::filesystem::exists(dir_ / "screenshot-0002.bmp");)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "screenshot-0002.bmp")) << "a second Print Screen takes the next number";

  // Closing the window is Escape: the normal end, with its closing text.
  ASSERT_TRUE(close_politely(window_)) << "cannot reach the X server to close the window";
  EXPECT_EQ(program_->finish(20s), 1) << program_->err();
  EXPECT_NE(program_->out().find(pixtwirl_closing), std::string::npos) << program_->out();
}

TEST_F(WindowTest, WindowDestroyedByAnotherClientEndsAsAClose) {
  start(PIXTWIRL_EXE, "destroyed");
  ASSERT_FALSE(HasFatalFailure());
  moving();
  // xdotool's windowclose destroys the window outright, as no window manager would.
  ASSERT_EQ(tool({"xdotool", "windowclose", std::to_string(window_)}).code, 0);
  EXPECT_EQ(program_->finish(20s), 1) << program_->err();
  EXPECT_NE(program_->out().find(pixtwirl_closing), std::string::npos) << program_->out();
}

TEST_F(WindowTest, LosingTheXServerEndsWithXlibsCodeAndNoAbort) {
  XServer second = start_x_server();
  ASSERT_FALSE(second.display.empty());
  Child program({PIXTWIRL_EXE, card},
                {{"DISPLAY", second.display}, {"TWIRL_VIDEO", "sdl"}, {"TWIRL_KEYS", "space"}});
  const ToolResult found = tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^pixtwirl$"}, 30s,
                                {{"DISPLAY", second.display}});
  ASSERT_EQ(found.code, 0) << found.err;
  stop_x_server(second);
  EXPECT_EQ(program.finish(20s), 1) << program.err();
  EXPECT_NE(program.err().find("the X display went away"), std::string::npos) << program.err();
}

#ifdef TWIRLITE_EXE
TEST_F(WindowTest, TwirliteKeysInTheWindowAndThePictureItShows) {
  start(TWIRLITE_EXE, "twirlite");
  ASSERT_FALSE(HasFatalFailure());

  // The right arrow takes the start speed back to exactly zero: the picture stands.
  moving();
  press("Right");
  Frame plain = still_frame();
  EXPECT_TRUE(window_shows_at(plain, {2, 0, 40}));

  // A filter key acts from the next frame on and stays.
  press("2");
  Frame smoothed = still_frame([&](const Frame& f) { return !same_apart_from_fps(f, plain); });
  EXPECT_TRUE(window_shows_at(smoothed, {2, 0, 40}));

  // The arrows: turning again, then still once more.
  press("Left");
  moving();
  press("Right");
  const Frame again = still_frame();
  EXPECT_TRUE(window_shows_at(again, {2, 0, 40}));

  // Closing the window is Escape here too: exit code 0 and the credits.
  ASSERT_TRUE(close_politely(window_));
  EXPECT_EQ(program_->finish(20s), 0) << program_->err();
  EXPECT_NE(program_->out().find("TWIRLITE is written and kept by the pixtwirl authors."), std::string::npos)
      << program_->out();
}

TEST_F(WindowTest, TwirliteEndsOnEscapeInTheWindow) {
  start(TWIRLITE_EXE, "twirlite-esc");
  ASSERT_FALSE(HasFatalFailure());
  moving();
  press("Escape");
  EXPECT_EQ(program_->finish(20s), 0) << program_->err();
}
#endif

}  // namespace
