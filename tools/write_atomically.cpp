#include "tools/write_atomically.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Exclusive creation never opens what is already there, a symlink planted under the
// name included, so the random part only has to avoid another writer's file.
int create_temporary(const std::string& path, std::string& name) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = path.substr(folder.size()).substr(0, 200);  // room in NAME_MAX
  std::random_device seed;
  std::mt19937_64 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + "." + base + "." + std::to_string(pick() % 1000000000) + ".part";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void sync_folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // the rename lasting is a nicety; the file is whole either way
    ::close(fd);
  }
}

bool write_through_temporary(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::string temporary;
  const int fd = create_temporary(path, temporary);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
    sync_folder(path);
    return true;
  }
  if (ok) saved = errno;
  ::unlink(temporary.c_str());
  errno = saved;
  return false;
}

}  // namespace

bool write_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (path.empty() || path.back() == '/') {
    errno = path.empty() ? ENOENT : EISDIR;
    return false;
  }
  // The signals that end a process wait until the temporary file is renamed or
  // removed: a break in the middle must not leave it behind. Going past a file-size
  // limit is a failed write like a full disk, reported as such, not a second death.
  sigset_t ending, before, too_large;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) sigaddset(&ending, sig);
  sigemptyset(&too_large);
  sigaddset(&too_large, SIGXFSZ);
  sigprocmask(SIG_BLOCK, &ending, &before);
  const bool ok = write_through_temporary(path, bytes);
  const int saved = errno;
  const timespec now{};
  while (sigtimedwait(&too_large, nullptr, &now) == SIGXFSZ) {
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = saved;
  return ok;
}
