#include "files/file_out.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace files {
namespace {

// The temporary's name: hidden, so nothing that lists finished files (frame-*.bmp,
// *.mp4) takes it for one, and unique to this process and this file.
std::string temporary_name(const std::string& path) {
  static std::atomic<unsigned> serial{0};
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
  char tail[64];
  std::snprintf(tail, sizeof tail, ".%d-%u-%llx.part", static_cast<int>(::getpid()), serial++,
                static_cast<unsigned long long>(t) & 0xFFFFFFull);
  return folder + "." + name + tail;
}

}  // namespace

bool PendingFile::create() {
  discard();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temporary_name(path_);
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
      temp_ = std::move(temp);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool PendingFile::write_all(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool PendingFile::sync() { return ::fsync(fd_) == 0; }

bool PendingFile::commit(Existing existing) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // A full disk may only show when the last blocks are given back.
  const int closed = ::close(fd_);
  fd_ = -1;
  bool named = closed == 0;
  if (named) {
    if (existing == Existing::replace) {
      named = ::rename(temp_.c_str(), path_.c_str()) == 0;
    } else {
      named = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0;
      // A file system without the no-replace rename still has links, which
      // never replace a name either.
      if (!named && (errno == EINVAL || errno == ENOSYS)) {
        named = ::link(temp_.c_str(), path_.c_str()) == 0;
        if (named) ::unlink(temp_.c_str());
      }
    }
  }
  if (named) {
    temp_.clear();
    return true;
  }
  discard();
  return false;
}

void PendingFile::discard() {
  const int saved = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  errno = saved;
}

bool write_whole_file(const std::string& path, const void* data, std::size_t size, Existing existing) {
  PendingFile file(path);
  if (!file.create()) return false;
  if (!file.write_all(data, size)) {
    file.discard();
    return false;
  }
  return file.commit(existing);
}

}  // namespace files
