// Loaded into a program (LD_PRELOAD): a read of the file named in BLOCKED_FILE
// blocks in the kernel as a stalled network file system or /proc/kmsg does, in a
// wait that only a signal can interrupt, and never ends on its own. Once it waits,
// the file named in BLOCKED_MARK is made, so a test knows when to press Ctrl-C.
// With BLOCKED_PAUSE_MS the mark comes that long before the wait begins: a signal
// sent at the mark then lands after the program's last look at the break and
// before the wait, the moment a break is most easily lost.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {

bool is_the_file(int fd) {
  const char* wanted = getenv("BLOCKED_FILE");
  if (!wanted) return false;
  char link[64], target[PATH_MAX + 1];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, PATH_MAX);
  if (n <= 0) return false;
  target[n] = '\0';
  return strcmp(target, wanted) == 0;
}

// A pipe whose writing end this process holds and never writes to: its read
// waits the way a kernel wait does, taken up again after a signal with
// SA_RESTART and ended by one without (EINTR).
ssize_t wait_for_ever(ssize_t (*real_read)(int, void*, size_t)) {
  static int ends[2] = {-1, -1};
  if (ends[0] < 0 && pipe(ends) != 0) return -1;
  if (const char* mark = getenv("BLOCKED_MARK")) close(open(mark, O_WRONLY | O_CREAT, 0644));
  if (const char* pause = getenv("BLOCKED_PAUSE_MS")) {
    const long ms = atol(pause);
    const timespec t{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&t, nullptr);  // a signal cuts it short, and the wait still follows
  }
  char byte;
  return real_read(ends[0], &byte, 1);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static auto real = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "read"));
  if (is_the_file(fd)) return wait_for_ever(real);
  return real(fd, buffer, count);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static auto real = reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pread"));
  static auto real_read = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "read"));
  if (is_the_file(fd)) return wait_for_ever(real_read);
  return real(fd, buffer, count, offset);
}
