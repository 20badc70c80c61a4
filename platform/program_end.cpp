#include "platform/program_end.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "files/file_out.h"
#include "platform/host/host.h"
#include "platform/internal.h"
#include "text/shown_text.h"

namespace program_end {
namespace {

// At most a handful of entries, each run once. Fixed storage and atomics only:
// the signal handlers read the list.
constexpr int max_actions = 16;
Action actions[max_actions];
Action signal_actions[max_actions];
Action resume_actions[max_actions];
std::atomic<int> action_count{0};
std::atomic<bool> exiting{false};
// Set once a capture is lost: the run ends with that code whichever way it ends.
std::atomic<int> fixed_code{-1};
std::atomic<bool> restored_in_signal{false};

// An end asked for from outside the loop: the signal to die by, or the exit code.
std::atomic<int> asked_signal{0};
std::atomic<int> asked_code{-1};
std::atomic<bool> asked{false};
std::atomic<bool> resumed{false};
// Long enough for the loop to reach a key test and a capture to write its last
// frame; short enough that an end asked for never waits on a stuck loop for long.
constexpr unsigned deadline_s = 2;
bool alarm_was_ignored = false;

struct sigaction previous[NSIG];

void run_signal_actions() {
  // Every way the process ends at once comes here: no temporary outlives it.
  files::remove_pending_files();
  if (restored_in_signal.exchange(true)) return;
  for (int i = action_count.load() - 1; i >= 0; --i)
    if (signal_actions[i]) signal_actions[i]();
}

void unblock(int sig) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
}

// Ends the process by sig, as it would have ended had nothing been installed.
[[noreturn]] void die_by(int sig) {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  unblock(sig);
  raise(sig);
  _exit(128 + sig);
}

#ifdef __linux__
// A break that comes after the read's last look at it and before the read waits in
// the kernel interrupts nothing: its flag is set, and the read then waits for ever.
// So while calls must hear the break, a break (or an end asked for) also starts a
// timer that interrupts the reading thread again every few milliseconds until the
// reading is over: a wait begun just after the signal ends with EINTR, and the read
// loop sees the break. The timer's signal (the first real-time one) does nothing else.
int kick_signal = 0;
bool kick_was_ignored = false;
timer_t kick_timer{};
bool kick_made = false;
pid_t kick_thread = 0;
std::atomic<bool> kicking{false};

void kick_reader() {
  if (!kicking.load()) return;
  itimerspec every{};
  every.it_value.tv_nsec = 1000000;
  every.it_interval.tv_nsec = 10000000;
  timer_settime(kick_timer, 0, &every, nullptr);
}

void stop_kicking() {
  if (!kicking.exchange(false)) return;
  const itimerspec none{};
  timer_settime(kick_timer, 0, &none, nullptr);
}

// Aimed at the thread that reads, whichever thread the break itself came to.
void aim_kicks_here() {
  const pid_t self = ::gettid();
  if (!kick_made || kick_thread != self) {
    if (kick_made) timer_delete(kick_timer);
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = kick_signal;
    ev._sigev_un._tid = self;
    kick_made = kick_signal != 0 && timer_create(CLOCK_MONOTONIC, &ev, &kick_timer) == 0;
    kick_thread = self;
  }
  kicking.store(kick_made);
}

void on_kick_signal(int sig, siginfo_t* info, void*);
#else
void kick_reader() {}
void stop_kicking() {}
void aim_kicks_here() {}
#endif

void on_break_signal(int) {
  machine::raise_break();
  kick_reader();
}

void on_fatal_signal(int sig) {
  run_signal_actions();
  die_by(sig);
}

// A fault goes on to whoever handled it before (a sanitizer's report), or to the
// default: the faulting instruction runs again once the handler returns.
void on_fault_signal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  run_signal_actions();
  sigaction(sig, &previous[sig], nullptr);
  if (info->si_code <= 0) raise(sig);  // sent, not a fault: it would not come again
  errno = saved_errno;
}

void arm_deadline() { alarm(deadline_s); }

void on_end_signal(int sig) {
  int none = 0;
  if (asked.exchange(true) || !asked_signal.compare_exchange_strong(none, sig)) on_fatal_signal(sig);
  arm_deadline();
  kick_reader();
}

#ifdef __linux__
void on_kick_signal(int sig, siginfo_t* info, void*) {
  if (info->si_code == SI_TIMER) return;  // ours: it was there only to end a wait
  if (kick_was_ignored) return;
  on_fatal_signal(sig);
}
#endif

void on_alarm(int sig) {
  if (asked.load()) {
    run_signal_actions();
    if (const int s = asked_signal.load()) die_by(s);
    _exit(asked_code.load());
  }
  if (alarm_was_ignored) return;
  on_fatal_signal(sig);
}

// Ctrl-Z is not caught: SIGTSTP stays blocked and at its default, so a stop sent
// stays pending in the kernel until the loop, at its next key test, has given the
// terminal back and lets it through. A continue sent meanwhile takes the pending
// stop back, as the kernel takes back any pending stop, so TSTP and CONT sent at
// once leave the program running. A handler could not do this: the stop it would
// send itself after the terminal is given back would undo a continue that came
// first.
void block(int sig, bool blocked) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &one, nullptr);
}
std::atomic<bool> stop_held{false};

void take_pending_stop() {
  sigset_t pending;
  if (sigpending(&pending) != 0 || !sigismember(&pending, SIGTSTP)) return;
  for (int i = action_count.load() - 1; i >= 0; --i)
    if (signal_actions[i]) signal_actions[i]();
  block(SIGTSTP, false);  // the stop, unless a continue has taken it back
  block(SIGTSTP, true);
  // Continued (fg), or never stopped: the terminal is taken again below.
  resumed.store(true);
}

void on_continue_signal(int) { resumed.store(true); }

// SIGXFSZ: a file grew past the size limit. Sent by the kernel to the writer
// itself, it is let pass, so the write fails with EFBIG and the capture is lost
// as on a full disk (its temporary removed, one line, 74). Sent by another
// process, it ends the process as it would have.
void on_file_size_signal(int sig, siginfo_t* info, void*) {
  if (info->si_code == SI_USER && info->si_pid == ::getpid()) return;
  on_fatal_signal(sig);
}

bool ignored_by_parent(int sig) {
  struct sigaction old;
  return sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN;
}

void install(int sig, void (*handler)(int), int flags = 0) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigfillset(&sa.sa_mask);
  sigaction(sig, &sa, &previous[sig]);
}

void install_with_info(int sig, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO | flags;
  sigfillset(&sa.sa_mask);
  sigaction(sig, &sa, &previous[sig]);
}

bool default_ends_process(int sig) {
  switch (sig) {
    case SIGKILL:
    case SIGSTOP:  // cannot be caught
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
    case SIGCONT:  // ignored by default
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:  // stop
      return false;
    default: return true;
  }
}

bool is_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP || sig == SIGSYS;
}

}  // namespace

void at_exit(Action action, Action in_signal, Action on_resume) {
  const int n = action_count.load();
  if (n < max_actions) {
    actions[n] = action;
    signal_actions[n] = in_signal;
    resume_actions[n] = on_resume;
    action_count.store(n + 1);
  }
}

void exit_process(int code) {
  if (!exiting.exchange(true)) {
    for (int i = action_count.load() - 1; i >= 0; --i) actions[i]();
  }
  if (fixed_code.load() >= 0) code = fixed_code.load();
  // What the list did not name or discard is no file of anyone's.
  files::remove_pending_files();
  std::fflush(stdout);
  // Lost output (a full disk, a closed pipe with SIGPIPE ignored) is said once; the
  // exit code stays the program's.
  if (std::ferror(stdout))
    std::fprintf(stderr, "%s: standard output could not be written\n",
                 text::shown_in_line(program_invocation_short_name).c_str());
  std::fflush(stderr);
  host::process_ending(code);
  std::_Exit(code);
}

void fix_exit_code(int code) { fixed_code.store(code); }

void request_exit(int code) {
  int none = -1;
  if (asked.exchange(true)) return;
  asked_code.compare_exchange_strong(none, code);
  arm_deadline();
}

void act_on_request() {
  // The list is running already (Escape, a break): nothing to act on from inside it.
  if (exiting.load()) return;
  if (stop_held.load()) take_pending_stop();
  if (resumed.exchange(false)) {
    restored_in_signal.store(false);
    const int n = action_count.load();
    for (int i = 0; i < n; ++i)
      if (resume_actions[i]) resume_actions[i]();
  }
  if (!asked.load()) return;
  // From here the normal end runs as it would for Escape; a second signal still
  // ends the process at once.
  alarm(0);
  if (const int sig = asked_signal.load()) {
    exiting.store(true);
    for (int i = action_count.load() - 1; i >= 0; --i) actions[i]();
    files::remove_pending_files();
    std::fflush(stdout);
    std::fflush(stderr);
    if (fixed_code.load() >= 0) std::_Exit(fixed_code.load());
    die_by(sig);
  }
  exit_process(asked_code.load());
}

void breaks_interrupt_calls(bool on) {
  if (on) aim_kicks_here();
  else stop_kicking();
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction sa;
    if (sigaction(sig, nullptr, &sa) != 0) continue;
    // Only the handlers installed here; an ignored signal stays ignored.
    if ((sa.sa_flags & SA_SIGINFO) || (sa.sa_handler != on_break_signal && sa.sa_handler != on_end_signal)) continue;
    if (on) sa.sa_flags &= ~SA_RESTART;
    else sa.sa_flags |= SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
}

void install_signals() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  // The break first: a Ctrl-C is the signal most likely to come this early.
  if (!ignored_by_parent(SIGINT)) install(SIGINT, on_break_signal, SA_RESTART);
#ifdef __linux__
  // Installed even where the parent left it ignored, as the timer needs it; one
  // sent from outside is then ignored still.
  kick_signal = SIGRTMIN;
  kick_was_ignored = ignored_by_parent(kick_signal);
  install_with_info(kick_signal, on_kick_signal, 0);
#endif
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGINT) continue;
#ifdef __linux__
    if (sig == kick_signal) continue;
#endif
    if (sig > SIGSYS && sig < SIGRTMIN) continue;  // the C library's own
    if (!default_ends_process(sig) && sig != SIGTSTP && sig != SIGCONT) continue;
    // An ignored signal stays ignored: a background job's SIGINT, nohup's SIGHUP,
    // a file size limit's SIGXFSZ. SIGINT too, as a shell wants of its background
    // jobs; the window's Ctrl-C is a break of its own.
    if (ignored_by_parent(sig)) {
      if (sig == SIGALRM) {
        alarm_was_ignored = true;
        install(sig, on_alarm);
      }
      continue;
    }
    if (sig == SIGTERM || sig == SIGHUP) install(sig, on_end_signal, SA_RESTART);
    else if (sig == SIGALRM) install(sig, on_alarm, SA_RESTART);
    else if (sig == SIGTSTP) {
      block(sig, true);
      stop_held.store(true);
    } else if (sig == SIGCONT) install(sig, on_continue_signal, SA_RESTART);
    else if (sig == SIGXFSZ) install_with_info(sig, on_file_size_signal, SA_RESTART);
    else if (is_fault(sig)) install_with_info(sig, on_fault_signal, SA_NODEFER);
    else { install(sig, on_fatal_signal); }
  }
}

}  // namespace program_end
