#include "tools/write_atomically.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "files/file_out.h"

namespace {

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
  files::PendingFile file(path);
  if (!file.create()) return false;
  if (!file.write_all(bytes.data(), bytes.size()) || !file.sync()) {
    file.discard();
    return false;
  }
  if (!file.commit(files::Existing::replace)) return false;
  sync_folder(path);
  return true;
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
  while (sigtimedwait(&too_large, nullptr, &now) == SIGXFSZ) {}
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = saved;
  return ok;
}
