// The X side of the window tests: an X server of the test's own (Xvfb), the X
// tools run against it, and a polite close as a window manager sends it.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define TWIRL_HAVE_XLIB 1
#endif

struct ToolResult {
  int code = -1;
  std::string out, err;
};

// One of the X tools against the test's display, with a time limit.
inline ToolResult tool(const std::vector<std::string>& argv, std::chrono::milliseconds limit = std::chrono::seconds(20),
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
inline bool close_politely(unsigned long window) {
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

struct XServer {
  std::unique_ptr<Child> process;
  std::string display;  // ":N"; empty when it did not start
};

// Xvfb on a free display number of its own choosing, which it writes once it
// takes connections. Without the server's key repeat (-r): on a loaded machine
// xdotool's release can come later than the repeat delay, and one press of an
// arrow would act twice.
inline XServer start_x_server() {
  XServer x;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return x;
  x.process = std::make_unique<Child>(
      std::vector<std::string>{find_tool("Xvfb"), "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp", "-noreset", "-r"},
      std::map<std::string, std::string>{}, std::string{}, fds[1]);
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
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

inline void stop_x_server(XServer& x) {
  if (!x.process) return;
  ::kill(x.process->pid(), SIGTERM);
  x.process->finish(std::chrono::seconds(10));
  x.process.reset();
}
