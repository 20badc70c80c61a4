#include "platform/dos.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <unordered_map>

#include "platform/host/host.h"
#include "platform/internal.h"
#include "platform/keyboard.h"
#include "platform/program_end.h"
#include "text/shown_text.h"

namespace {

int last_error = 0;

int dos_code_for(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    case EBADF: return 6;
    default: return 5;
  }
}

int fail(int err) {
  last_error = dos_code_for(err);
  return -1;
}

// A folder named where a file was meant: DOS finds no file, and the program says
// so in its own words ("does not exist"); the real reason follows its last line.
std::string folder_named;

void say_folder_named() {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s is a folder, not a file\n", text::shown_in_line(program_invocation_short_name).c_str(),
               text::shown_in_line(folder_named).c_str());
}

void note_folder(const char* name) {
  if (!folder_named.empty()) return;
  folder_named = name;
  program_end::at_exit(say_folder_named);
}

// The pool DOS hands blocks out of. Only the total is bounded; the programs never
// hold enough blocks for fragmentation to matter.
std::size_t pool_limit() {
  static const std::size_t limit = [] {
    const char* text = std::getenv("TWIRL_MEMORY");
    if (text && *text) return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
    return static_cast<std::size_t>(576 * 1024);
  }();
  return limit;
}
std::size_t pool_used = 0;
std::unordered_map<void*, std::size_t> blocks;

BreakRoutine break_routine = nullptr;

void default_break() {
  bios_keyboard_flush();
  dos_write("^C\n");
  dos_exit(255);
}

std::atomic<bool> break_raised{false};

// Read by a host's line from a display's thread too (a screenshot's name).
std::atomic<bool> at_line_start{true};
// The visible screen only: what scrolled out of view before the program started (a
// build's log, the shell's lines) stays in the terminal's scrollback.
constexpr char clear_sequence[] = "\x1b[H\x1b[2J";

// A transcript has no screen to clear: a cleared screen starts a new line instead.
void console_new_page() {
  if (!at_line_start) dos_write("\n");
}

void console_put(const std::string& text) {
  if (text.empty()) return;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  at_line_start = text.back() == '\n';
}

}  // namespace

int dos_open(const char* name, OpenMode mode) {
  // Opened without waiting: a FIFO with no writer (or a device that waits for a
  // carrier) would otherwise hold the program in open(), deaf to the break.
  const int flags = (mode == OpenMode::read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  const int fd = ::open(name, flags);
  // Opened for writing, a directory fails with EISDIR; either way DOS finds no file.
  if (fd < 0 && errno == EISDIR) note_folder(name);
  if (fd < 0) return fail(errno == EISDIR ? ENOENT : errno);
  // Only what holds its bytes at fixed positions is a file to DOS: a directory, a
  // pipe, a socket or a terminal is not found, as DOS finds no directory.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    if (S_ISDIR(st.st_mode)) note_folder(name);
    ::close(fd);
    return fail(ENOENT);
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  // The look at the file's first bytes is a read too.
  if (mode == OpenMode::read) {
    program_end::breaks_interrupt_calls(true);
    host::file_opened_for_reading(fd, name);
    program_end::breaks_interrupt_calls(false);
  }
  return fd;
}

long dos_seek(int handle, long position) {
  const off_t at = ::lseek(handle, position, SEEK_SET);
  if (at < 0) return fail(errno);
  return static_cast<long>(at);
}

long dos_read(int handle, void* buffer, std::size_t count) {
  std::size_t done = 0;
  // A file may block in the kernel for ever (a stalled network file system,
  // /proc/kmsg): the break interrupts the read and is acted on here, as it is
  // before the read starts, so Ctrl-C ends the program while the picture loads.
  program_end::breaks_interrupt_calls(true);
  long result = 0;
  // One DOS read delivers the whole count unless the file ends first; a pipe or a
  // signal may split it here, so keep reading.
  while (done < count) {
    dos_check_break();
    const ssize_t n = ::read(handle, static_cast<char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = fail(errno);
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  program_end::breaks_interrupt_calls(false);
  return result < 0 ? result : static_cast<long>(done);
}

int dos_close(int handle) {
  if (::close(handle) != 0) return fail(errno);
  return 0;
}

int dos_error() { return last_error; }

void* dos_allocate(std::size_t bytes) {
  if (bytes == 0 || bytes > 65535 || bytes > pool_limit() - std::min(pool_used, pool_limit())) return nullptr;
  void* block = std::malloc(bytes);
  if (!block) return nullptr;
  blocks[block] = bytes;
  pool_used += bytes;
  return block;
}

void dos_free(void* block) {
  const auto it = blocks.find(block);
  if (it == blocks.end()) return;
  pool_used -= it->second;
  blocks.erase(it);
  std::free(block);
}

std::size_t dos_largest_free() { return pool_used >= pool_limit() ? 0 : pool_limit() - pool_used; }

void dos_write(const char* text) {
  if (machine::take_break()) dos_break();
  // The programs' own texts hold no control character but the line break, so any
  // other came with a file name, which a terminal would act on (retitle, recolour,
  // clear). A transcript keeps the bytes as they were given.
  console_put(host::stdout_is_terminal() ? text::shown_on_terminal(text) : std::string(text));
}

bool dos_console_is_terminal() { return host::stdout_is_terminal(); }

void dos_clear_screen() {
  if (!host::stdout_is_terminal()) {
    console_new_page();
  } else {
    if (machine::take_break()) dos_break();
    console_put(clear_sequence);
    at_line_start = true;  // the cursor is home, at the start of a line
  }
}

void dos_move_cursor(int column, int row) {
  if (!host::stdout_is_terminal()) return;
  char text[32];
  std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
  std::fputs(text, stdout);
}

void dos_flush() { std::fflush(stdout); }

void dos_exit(int code) { program_end::exit_process(code); }

void dos_set_break_routine(BreakRoutine routine) { break_routine = routine; }
BreakRoutine dos_default_break_routine() { return default_break; }

void dos_break() {
  (break_routine ? break_routine : default_break)();
  // A routine that returns lets the program go on, as DOS does after int 23h.
}

void dos_check_break() {
  if (machine::take_break()) dos_break();
}

void machine::act_on_break() { dos_check_break(); }

int fpu_class() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax, ebx, ecx, edx;
  __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(1), "c"(0));
  return (edx & 1) ? 3 : 0;
#else
  // Elsewhere the extended precision of the engines is our own type's, so the unit
  // the program asks for is always there.
  return 3;
#endif
}

namespace machine {

void clear_text_screen() {
  if (host::stdout_is_terminal()) {
    std::fputs(clear_sequence, stdout);
    std::fflush(stdout);
    at_line_start = true;  // a prompt cleared away leaves no line to end
  } else {
    console_new_page();
  }
}

void host_line_coming() {
  // Only on a terminal, where both streams share the screen; a transcript keeps the
  // program's bytes as they were.
  if (!host::stdout_is_terminal() || at_line_start.exchange(true)) return;
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

void raise_break() { break_raised.store(true); }
// An end asked for from outside (SIGTERM, a lost display) is acted on where the
// break is.
bool take_break() {
  program_end::act_on_request();
  return break_raised.exchange(false);
}

}  // namespace machine
