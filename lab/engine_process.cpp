/*
 * Runs an engine in a forked child and turns what goes wrong there into words for the lab. The
 * constructor builds one shared mapping, with picture, frame and row table at offsets that Layout
 * computes alike on both sides; pixels travel through it, while a socket carries one Command out
 * and one Reply back per draw. spawn() forks, the child goes into serve() and does not come back,
 * and the parent waits for the loading reply. Once ended() or stop() has reaped a child, pid_ is
 * -1, which is what makes the next draw() spawn a new one.
 */
#include "lab/engine_process.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "frame/frame.h"

namespace {

// As lab/include/twirl/engine.h declares it.
struct twirl_engine_entry {
  // Read straight out of the loaded object's memory, so the order and types of the fields must
  // match what TWIRL_ENGINE initialises there; serve() accepts version 1 and no other.
  int version;
  const char* name;
  void (*draw)(float scale, float angle);
};

// Whatever is not draw makes serve() leave, as a closed socket does.
enum class Op : int { draw, quit };
struct Command {
  Op op;
  float scale, angle;
};

enum class Kind : int { loaded, not_an_engine, drawn, signal, exit_called };
// Crosses the socket as raw bytes, so it holds no pointers and its texts are cut to fit the array.
struct Reply {
  Kind kind;
  double us;
  int signal;
  int code;        // of a fault: 1 a write, 0 a read, -1 not known
  long address;    // of a fault, from the start of the shared buffers; -1 outside them
  char text[232];  // the engine's name; what changed in the floating-point environment
};

// Fills the bytes between the start of the frame's pages and composite[0]. Page protection cannot
// guard them, as the frame begins in the same page, so a changed mark is what shows a write there;
// being nonzero, it shows a stray black pixel too.
constexpr std::uint8_t slack_mark = 0xA5;
constexpr int row_bytes = screen_height * static_cast<int>(sizeof(std::uint16_t));

std::size_t page() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
// Rounds up to whole pages: with 4,096-byte pages the 64,000-byte frame takes 65,536 bytes and the
// 400-byte row table 4,096.
std::size_t pages_for(std::size_t bytes) { return (bytes + page() - 1) / page() * page(); }

// The shared buffers, each set at the end of its pages with a page nobody may touch
// after it (and before the first): [guard][picture][guard][frame][guard][rows][guard].
struct Layout {
  // Offsets from the start of the mapping. With 4,096-byte pages: picture at 5,632, guard at
  // 69,632, frame pages at 73,728, composite at 75,264, guard at 139,264, row pages at 143,360,
  // rows at 147,056, and 151,552 in all. access_words() relies on this ascending order.
  std::size_t texture_pages, texture, guard_before, frame_pages, composite, guard_after, rows_pages, rows, size;
  Layout() {
    const std::size_t p = page();
    texture_pages = p;
    // Pushed against the end of its pages, so that the first byte past the buffer already lies in
    // the guard page; the spare bytes come to lie in front.
    texture = texture_pages + pages_for(frame_bytes) - frame_bytes;
    guard_before = texture_pages + pages_for(frame_bytes);
    frame_pages = guard_before + p;
    composite = frame_pages + pages_for(frame_bytes) - frame_bytes;
    guard_after = frame_pages + pages_for(frame_bytes);
    rows_pages = guard_after + p;
    rows = rows_pages + pages_for(row_bytes) - row_bytes;
    size = rows_pages + pages_for(row_bytes) + p;
  }
};

// The children alive, for an end that may come in a signal handler.
constexpr int max_children = 256;
// A 0 marks a free slot. end_engine_processes() must skip it, since kill() with pid 0 would hit
// the lab's own process group.
volatile pid_t children[max_children];

void remember(pid_t pid) {
  for (volatile pid_t& c : children)
    if (c == 0) {
      c = pid;
      return;
    }
}
void forget(pid_t pid) {
  for (volatile pid_t& c : children)
    if (c == pid) c = 0;
}

bool send_all(int fd, const void* data, std::size_t n) {
  // Without MSG_NOSIGNAL, writing to a child that has died would raise SIGPIPE, which by default
  // ends the lab; here it is just a failed send.
  return ::send(fd, data, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

// --- the child's side ---

int child_socket = -1;
// The fault handler can be given no arguments, so serve() stores the mapping's place here before
// it installs on_fault().
long child_base = 0;
std::size_t child_size = 0;

void child_reply(const Reply& r) { (void)!::send(child_socket, &r, sizeof r, MSG_NOSIGNAL); }

// A fault's address goes to the lab, which knows which buffer it is in; then the signal
// ends the child as it would have.
void on_fault(int sig, siginfo_t* info, void* ctx) {
  Reply r{};
  r.kind = Kind::signal;
  r.signal = sig;
  r.code = -1;
#if defined(__x86_64__)
  // The page fault's error code: bit 1 set for a write.
  if (sig == SIGSEGV && ctx) r.code = (static_cast<ucontext_t*>(ctx)->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
#endif
  const long at = reinterpret_cast<long>(info->si_addr);
  // Sent as an offset, which access_words() can compare with Layout; -1 keeps a stray pointer such
  // as null from being taken for a place in the buffers.
  r.address = (at >= child_base && at < child_base + static_cast<long>(child_size)) ? at - child_base : -1;
  child_reply(r);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// exit() from the engine (or a constructor) comes here first: the newest exit handler.
void on_exit_called() {
  Reply r{};
  // The _exit below skips exit handlers the child inherited from the lab through fork; its code
  // 125 is the one ended() reads as a call of exit().
  r.kind = Kind::exit_called;
  child_reply(r);
  ::_exit(125);
}

struct FpControl {
  int round;
  unsigned csr;       // MXCSR without its flags
  unsigned short cw;  // the x87 control word
  int traps;
  bool operator==(const FpControl&) const = default;
};

FpControl fp_control() {
  FpControl c{std::fegetround(), 0, 0, 0};
#if defined(__x86_64__) || defined(__i386__)
  // The low six bits are sticky flags that ordinary arithmetic raises, an inexact result for one;
  // comparing them would fault engines that changed no setting.
  c.csr = _mm_getcsr() & ~0x3Fu;
  __asm__ volatile("fnstcw %0" : "=m"(c.cw));
#endif
#if defined(__GLIBC__) && defined(FE_ALL_EXCEPT)
  c.traps = fegetexcept();
#endif
  return c;
}

std::string fp_words(const FpControl& was, const FpControl& now) {
  std::string w;
  auto add = [&](const char* s) { w += (w.empty() ? "" : ", ") + std::string(s); };
  if (now.round != was.round)
    add(now.round == FE_UPWARD       ? "rounding upward"
        : now.round == FE_DOWNWARD   ? "rounding downward"
        : now.round == FE_TOWARDZERO ? "rounding toward zero"
                                     : "the rounding mode");
#if defined(__x86_64__) || defined(__i386__)
  if ((now.csr ^ was.csr) & 0x8040u) add("flush to zero");
  if ((now.csr ^ was.csr) & 0x1F80u) add("the exception masks");
  // Said only when fegetround() saw no change, so that one new rounding mode is not told twice;
  // the x87 test below leaves out its rounding bits too.
  if (((now.csr ^ was.csr) & 0x6000u) && now.round == was.round) add("SSE rounding");
  if ((now.cw ^ was.cw) & ~0x0C00u) add("the x87 control word");
#endif
  if (now.traps != was.traps) add("floating-point traps");
  return w.empty() ? "the floating-point environment" : w;
}

// Runs the child from the fork to its end. The order matters: signal handlers, their stack and the
// exit handler first, then the page protection and the buffer pointers, and dlopen last, because
// the object's constructors run inside it and can already crash, exit or touch the buffers.
[[noreturn]] void serve(int sock, const std::string& object, std::uint8_t* base, const Layout& l) {
  child_socket = sock;
  child_base = reinterpret_cast<long>(base);
  child_size = l.size;
  // Its own process group, so the terminal's Ctrl-C is the lab's alone and the lab can
  // end everything it starts; and it dies with the lab.
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The lab's handlers (which put the terminal back) are not the child's.
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // A stack overflow leaves no room on the normal stack for on_fault(), so the handler runs on
  // this one (SA_ONSTACK).
  static char alt[1 << 16];
  stack_t st{};
  st.ss_sp = alt;
  st.ss_size = sizeof alt;
  ::sigaltstack(&st, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) ::sigaction(s, &sa, nullptr);
  std::atexit(on_exit_called);
  // Protection belongs to this process alone: the lab still writes the same shared pages through
  // its own mapping, as set_picture() and check_around_window() need.
  const std::size_t p = page();
  ::mprotect(base, p, PROT_NONE);
  ::mprotect(base + l.texture_pages, pages_for(frame_bytes), PROT_READ);
  ::mprotect(base + l.guard_before, p, PROT_NONE);
  ::mprotect(base + l.guard_after, p, PROT_NONE);
  ::mprotect(base + l.rows_pages, pages_for(row_bytes), PROT_READ);
  ::mprotect(base + l.size - p, p, PROT_NONE);
  texture = base + l.texture;
  composite = base + l.composite;
  y320 = reinterpret_cast<std::uint16_t*>(base + l.rows);

  Reply r{};
  // RTLD_NOW resolves the functions at once, so a missing one fails here with a dlerror() text and
  // not in the middle of a draw.
  void* handle = ::dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL);
  const auto* entry = handle ? static_cast<const twirl_engine_entry*>(::dlsym(handle, "twirl_engine")) : nullptr;
  if (!entry || entry->version != 1 || !entry->draw || !entry->name) {
    // An object that loads but has no usable entry leaves the text empty; spawn() then gives its
    // own advice.
    r.kind = Kind::not_an_engine;
    if (!handle) std::snprintf(r.text, sizeof r.text, "%s", ::dlerror());
    child_reply(r);
    ::_exit(0);
  }
  r.kind = Kind::loaded;
  std::snprintf(r.text, sizeof r.text, "%s", entry->name);
  child_reply(r);
  // Taken after loading, so whatever a constructor set is the state that draws are compared with
  // and returned to.
  const FpControl was = fp_control();
  fenv_t env;
  std::fegetenv(&env);
  for (;;) {
    Command c{};
    // recv gives 0 once the lab's end is closed, and the child goes. Unlike exit, _exit does not
    // run on_exit_called(), so this is not reported as the engine's doing.
    if (::recv(sock, &c, sizeof c, 0) != static_cast<ssize_t>(sizeof c) || c.op != Op::draw) ::_exit(0);
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    entry->draw(c.scale, c.angle);
    const auto t1 = clock::now();
    Reply d{};
    d.kind = Kind::drawn;
    d.us = std::chrono::duration<double, std::micro>(t1 - t0).count();
    const FpControl now = fp_control();
    if (!(now == was)) {
      std::snprintf(d.text, sizeof d.text, "%s", fp_words(was, now).c_str());
      // Put back before the reply, so that the next draw is not blamed for this one's change.
      std::fesetenv(&env);
#if defined(__x86_64__) || defined(__i386__)
      _mm_setcsr(was.csr | (_mm_getcsr() & 0x3Fu));
      __asm__ volatile("fldcw %0" : : "m"(was.cw));
#endif
    }
    child_reply(d);
  }
}

// Where a fault's address lies among the shared buffers, in the engine's own terms; ""
// outside them.
std::string access_words(long a, int write) {
  // Counts the guard page after a buffer as that buffer's. With 4,096-byte pages, a write to
  // composite[64000] arrives as 139,264, which is past frame_pages and short of rows_pages;
  // 139,264 - 75,264 = 64,000, so it is told as past the end of the frame.
  if (a < 0) return "";
  const Layout l;
  // Where the processor does not say which it was: engines write the frame and read the
  // picture and the row table.
  const bool in_frame = a >= static_cast<long>(l.frame_pages) && a < static_cast<long>(l.rows_pages);
  const char* verb = write == 1 ? "wrote" : write == 0 ? "read" : in_frame ? "wrote" : "read";
  auto index = [](long i) { return std::to_string(i); };
  if (a < static_cast<long>(l.frame_pages)) {
    const long i = a - static_cast<long>(l.texture);
    // The child may read the picture, so a fault inside it means a write, whatever the write
    // argument says.
    if (i >= 0 && i < frame_bytes) return "wrote into the picture (texture[" + index(i) + "])";
    return std::string(verb) + (i < 0 ? " before the start" : " past the end") + " of the picture (texture[" +
           index(i) + "])";
  }
  if (a < static_cast<long>(l.rows_pages)) {
    const long i = a - static_cast<long>(l.composite);
    if (i >= 0 && i < frame_bytes) return std::string(verb) + " composite[" + index(i) + "]";
    return std::string(verb) + (i < 0 ? " before the start" : " past the end") + " of the frame (composite[" +
           index(i) + "])";
  }
  const long i = (a - static_cast<long>(l.rows)) / 2;
  if (i >= 0 && i < screen_height) return "wrote into the row table (y320[" + index(i) + "])";
  return std::string(verb) + (i < 0 ? " before the start" : " past the end") + " of the row table (y320[" + index(i) +
         "])";
}

}  // namespace

int draw_deadline_ms(double usual_us, int draws) {
  // Loading and the first frame may take a while (page faults, a big table); after
  // that a draw fifty times the usual is a hang, and never sooner than a second.
  if (draws == 0) return 5000;
  // An engine that usually takes 30,000 µs gets 1,500 ms; below 20,000 µs the floor of 1,000 ms
  // decides.
  return static_cast<int>(std::max(1000.0, 50.0 * usual_us / 1000.0));
}

// Only reads the table and calls kill(), which a signal handler may do; nothing is reaped. The
// negative pid reaches the whole group, the plain one a child whose group is not set up yet.
void end_engine_processes() {
  for (volatile pid_t& c : children)
    if (c > 0) {
      ::kill(-c, SIGKILL);
      ::kill(c, SIGKILL);
    }
}

EngineProcess::EngineProcess(std::string object, std::string shown)
    : object_(std::move(object)), shown_(std::move(shown)) {
  const Layout l;
  size_ = l.size;
  // A failure in these steps leaves base_ null; spawn() turns that into an error message and
  // set_picture() then does nothing.
  const int fd = ::memfd_create("twirllab-engine", MFD_CLOEXEC);
  if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size_)) == 0) {
    void* at = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at != MAP_FAILED) base_ = static_cast<std::uint8_t*>(at);
  }
  if (fd >= 0) ::close(fd);
  if (!base_) return;
  texture_ = base_ + l.texture;
  composite_ = base_ + l.composite;
  rows_ = reinterpret_cast<std::uint16_t*>(base_ + l.rows);
  std::memset(base_ + l.frame_pages, slack_mark, l.composite - l.frame_pages);
  // The last entry is 199 * 320 = 63,680, which still fits 16 bits.
  for (int y = 0; y < screen_height; ++y) rows_[y] = static_cast<std::uint16_t>(y * screen_width);
}

EngineProcess::~EngineProcess() {
  stop();
  if (base_) ::munmap(base_, size_);
}

bool EngineProcess::start(std::string& fault, std::string& error) { return spawn(fault, error); }

bool EngineProcess::spawn(std::string& fault, std::string& error) {
  if (!base_) {
    error = std::string("cannot make the shared buffers: ") + std::strerror(errno);
    return false;
  }
  int fds[2];
  // A packet socket keeps message bounds, so one recv yields one whole Command or Reply.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return false;
  }
  // The child gets a copy of the stdio buffers; text left in them could come out twice if the
  // engine prints.
  std::fflush(stdout);
  std::fflush(stderr);
  const Layout l;
  // Both sides call setpgid, since either may run first and stop() needs the group to exist.
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    error = std::string("cannot start a process: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    serve(fds[1], object_, base_, l);
  }
  ::close(fds[1]);
  ::setpgid(pid, pid);
  pid_ = pid;
  socket_ = fds[0];
  remember(pid);
  Reply r{};
  pollfd pf{socket_, POLLIN, 0};
  const int ready = ::poll(&pf, 1, draw_deadline_ms(0, 0));
  const bool got = ready > 0 && ::recv(socket_, &r, sizeof r, 0) == static_cast<ssize_t>(sizeof r);
  if (got && r.kind == Kind::loaded) {
    r.text[sizeof r.text - 1] = '\0';
    name_ = r.text;
    return true;
  }
  if (got && r.kind == Kind::not_an_engine) {
    r.text[sizeof r.text - 1] = '\0';
    error = r.text[0] ? std::string(r.text)
                      : "names no engine: put TWIRL_ENGINE(YourFunction) on a line after the function";
    stop();
    return false;
  }
  // A signal reply, or a socket closed without any, leaves it to ended() to say why. After a
  // timeout the child still runs, and the stop() below kills it.
  fault = (got && r.kind == Kind::exit_called) ? "called exit() while loading"
          : ready == 0                         ? "did not finish loading within 5 s"
                                               : ended(1000) + " while loading";
  stop();
  return false;
}

void EngineProcess::stop() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    forget(pid_);
  }
  if (socket_ >= 0) ::close(socket_);
  pid_ = -1;
  socket_ = -1;
}

// What ended the child, once it has ended (waited for up to timeout_ms).
std::string EngineProcess::ended(int timeout_ms) {
  int status = 0;
  pid_t got = 0;
  for (int waited = 0; (got = ::waitpid(pid_, &status, WNOHANG)) == 0 && waited < timeout_ms; waited += 5)
    ::usleep(5000);
  if (got != pid_) return "stopped answering";
  // The child itself is reaped by now; the group kill that follows ends whatever the engine had
  // started.
  forget(pid_);
  ::kill(-pid_, SIGKILL);
  pid_ = -1;
  ::close(socket_);
  socket_ = -1;
  if (WIFSIGNALED(status)) {
    const int s = WTERMSIG(status);
    return "crashed with signal " + std::to_string(s) + " (" + strsignal(s) + ")";
  }
  if (WEXITSTATUS(status) == 125) return "called exit()";
  return "ended its process (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
}

void EngineProcess::set_picture(const std::uint8_t* picture) {
  if (base_ && std::memcmp(texture_, picture, frame_bytes) != 0) std::memcpy(texture_, picture, frame_bytes);
}

std::string EngineProcess::check_around_window() {
  const Layout l;
  std::uint8_t* slack = base_ + l.frame_pages;
  const std::size_t slack_n = l.composite - l.frame_pages;
  std::string fault;
  for (std::size_t k = 0; k < slack_n; ++k)
    if (slack[k] != slack_mark) {
      // With 1,536 slack bytes, a change at k = 1,535 is the byte just before the frame,
      // composite[-1].
      fault = "wrote before the start of the frame (composite[-" + std::to_string(slack_n - k) + "])";
      break;
    }
  // Marked afresh even after a fault, so the next draw is judged by its own writes; stray pixels
  // are set back to 0 below for the same reason.
  std::memset(slack, slack_mark, slack_n);
  for (int y = 0; y < screen_height; ++y) {
    std::uint8_t* row = composite_ + y * screen_width;
    for (int x = 0; x < screen_width; ++x) {
      // Jumps from column 60 to 260 and tests column 260 in the same pass.
      if (x == window_left) x += window_columns;
      if (x < screen_width && row[x] != 0) {
        if (fault.empty())
          fault = "wrote outside its window (composite[" + std::to_string(y * screen_width + x) + "], row " +
                  std::to_string(y) + ", column " + std::to_string(x) + ")";
        row[x] = 0;
      }
    }
  }
  return fault;
}

DrawOutcome EngineProcess::draw(float scale, float angle, const std::function<bool()>& stop_asked) {
  DrawOutcome out;
  if (pid_ <= 0) {
    std::string fault, error;
    if (!spawn(fault, error)) {
      out.fault = !fault.empty() ? fault : error;
      return out;
    }
  }
  const Command c{Op::draw, scale, angle};
  if (!send_all(socket_, &c, sizeof c)) {
    out.fault = ended(1000);
    return out;
  }
  const int deadline = draw_deadline_ms(usual_us_, draws_);
  const auto t0 = std::chrono::steady_clock::now();
  Reply r{};
  for (;;) {
    pollfd pf{socket_, POLLIN, 0};
    // Waits in slices of 10 ms, so that stop_asked and the deadline get their turn while the
    // engine draws.
    const int ready = ::poll(&pf, 1, 10);
    if (ready > 0) {
      if (::recv(socket_, &r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
        out.fault = ended(1000);
        return out;
      }
      break;
    }
    if (stop_asked && stop_asked()) {
      out.stopped = true;
      return out;
    }
    const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (waited > deadline) {
      stop();
      char text[96];
      std::snprintf(text, sizeof text, "hung: no frame within %.1f s", deadline / 1000.0);
      out.fault = text;
      return out;
    }
  }
  if (r.kind == Kind::exit_called) {
    ended(1000);
    out.fault = "called exit()";
    return out;
  }
  if (r.kind == Kind::signal) {
    const std::string what = access_words(r.address, r.code);
    // Called even when the address already explains the fault, because it also reaps the child.
    const std::string how = ended(1000);
    out.fault = what.empty() ? how : what;
    return out;
  }
  out.us = r.us;
  // Stays true even if a fault is found below: the draw did finish and was timed.
  out.drawn = true;
  // The deadline follows the engine's own time: a running median is more than it needs,
  // a slowly moving mean of its draws is enough.
  usual_us_ = draws_ == 0 ? r.us : usual_us_ + (r.us - usual_us_) / std::min(draws_ + 1, 16);
  // Raised after the mean is updated: draws of 1,000 and 3,000 µs give 1,000 + 2,000 / 2 = 2,000.
  // From the sixteenth draw on, each one counts for a sixteenth.
  ++draws_;
  std::string fault = check_around_window();
  if (r.text[0]) {
    r.text[sizeof r.text - 1] = '\0';
    if (fault.empty()) fault = std::string("changed the floating-point environment (") + r.text + ")";
  }
  out.fault = fault;
  return out;
}
