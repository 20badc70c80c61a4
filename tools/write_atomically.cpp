#include "tools/write_atomically.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char temporary_prefix[] = ".twirlconvert-";

// A name no other run is likely to pick; taken only if it is free.
std::string temporary_name(unsigned attempt) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<std::uint64_t>(now.tv_nsec) ^ static_cast<std::uint64_t>(::getpid()) << 32 ^ attempt * 7919u;
  }
  std::string name = temporary_prefix;
  for (int i = 0; i < 6; ++i, bits /= 62) name += letters[bits % 62];
  return name;
}

bool write_in_folder(int folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = temporary_name(attempt);
    fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = write_fully(fd, bytes) && ::fsync(fd) == 0;
  // A full disk may only show when the last blocks are given back.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::renameat(folder, temp.c_str(), folder, name.c_str()) == 0;
  if (!ok) {
    const int saved = errno;
    ::unlinkat(folder, temp.c_str(), 0);
    errno = saved;
    return false;
  }
  ::fsync(folder);  // the rename lasting is a nicety; the file is whole either way
  return true;
}

}  // namespace

bool write_fully(int fd, const std::vector<std::uint8_t>& bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (path.empty() || path.back() == '/') {
    errno = path.empty() ? ENOENT : EISDIR;
    return false;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder_name = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int folder = ::open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  // The signals that end a process wait until the temporary file is renamed or
  // removed: a break in the middle must not leave it behind. Going past a file-size
  // limit is a failed write like a full disk, reported as such, not a second death.
  sigset_t ending, before, too_large;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) sigaddset(&ending, sig);
  sigemptyset(&too_large);
  sigaddset(&too_large, SIGXFSZ);
  sigprocmask(SIG_BLOCK, &ending, &before);
  const bool ok = write_in_folder(folder, name, bytes);
  const int saved = errno;
  const timespec now{};
  while (sigtimedwait(&too_large, nullptr, &now) == SIGXFSZ) {}
  sigprocmask(SIG_SETMASK, &before, nullptr);
  ::close(folder);
  errno = saved;
  return ok;
}
