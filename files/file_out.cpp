#include "files/file_out.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

// Only the folder is looked up by name, once: the temporary, its name and its
// removal all go through this descriptor. A folder that may be written but not
// listed still takes one. The browser's file system knows no O_PATH.
#if defined(O_PATH) && !defined(__EMSCRIPTEN__)
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The temporary's name: hidden, so nothing that lists finished files (frame-*.bmp,
// *.mp4) takes it for one; unique to this process and this file; and always this
// long, so it fits wherever the name it stands in for fits.
constexpr char name_form[] = ".twirl-%08x%04x.part";
constexpr std::size_t name_bytes = sizeof ".twirl-0123456789ab.part";

// The temporaries that exist, where a signal handler can find them: fixed storage,
// and a state that only atomics change. A file that finds no free slot is still
// written; only a fatal signal would leave it behind.
enum State : int { free_slot, claimed, live, removed };
struct Slot {
  std::atomic<int> state{free_slot};
  int folder = -1;
  char name[name_bytes] = {};
};
constexpr int slot_count = 16;
Slot slots[slot_count];

int claim_slot() {
  for (int i = 0; i < slot_count; ++i) {
    int expected = free_slot;
    if (slots[i].state.compare_exchange_strong(expected, claimed)) return i;
  }
  return -1;
}

const char* leaf_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

bool PendingFile::create() {
  discard();
  const std::size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
  folder_ = ::open(folder.c_str(), folder_flags);
  if (folder_ < 0) return false;
  slot_ = claim_slot();
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[name_bytes];
    std::snprintf(name, sizeof name, name_form, static_cast<unsigned>(::getpid()), serial++ & 0xFFFFu);
    // No signal between the file's making and its slot's filling: a fatal one
    // there would leave a temporary that nothing knows of.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    fd_ = ::openat(folder_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const int error = errno;
    if (fd_ >= 0 && slot_ >= 0) {
      std::memcpy(slots[slot_].name, name, sizeof name);
      slots[slot_].folder = folder_;
      slots[slot_].state.store(live);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (fd_ >= 0) {
      temp_ = name;
      return true;
    }
    if (error != EEXIST) {
      discard();
      errno = error;
      return false;
    }
  }
  discard();
  errno = EEXIST;
  return false;
}

bool write_fully(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool PendingFile::write_all(const void* data, std::size_t size) { return write_fully(fd_, data, size); }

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
  const char* leaf = leaf_of(path_);
  const char* temp = temp_.c_str();
  if (named) {
    if (existing == Existing::replace) {
      named = ::renameat(folder_, temp, folder_, leaf) == 0;
    } else {
#ifdef RENAME_NOREPLACE
      named = ::renameat2(folder_, temp, folder_, leaf, RENAME_NOREPLACE) == 0;
      // A file system without the no-replace rename still has links, which
      // never replace a name either.
      if (!named && (errno == EINVAL || errno == ENOSYS)) {
        named = ::linkat(folder_, temp, folder_, leaf, 0) == 0;
        if (named) ::unlinkat(folder_, temp, 0);
      }
#else
      // A C library with neither (the browser's, whose file system only this
      // process sees): the name is looked at, then taken.
      struct stat taken;
      if (::fstatat(folder_, leaf, &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        named = false;
      } else {
        named = ::renameat(folder_, temp, folder_, leaf) == 0;
      }
#endif
    }
  }
  if (named) {
    // The temporary's name is free again: nothing is left to remove.
    temp_.clear();
    discard();
    return true;
  }
  discard();
  return false;
}

void PendingFile::discard() {
  const int saved = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  bool ours = !temp_.empty();
  // A slot that a signal's removal took holds a file that is gone already.
  if (slot_ >= 0) ours = slots[slot_].state.exchange(free_slot) == live && ours;
  if (ours) ::unlinkat(folder_, temp_.c_str(), 0);
  slot_ = -1;
  temp_.clear();
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
  errno = saved;
}

void remove_pending_files() {
  const int saved = errno;
  for (Slot& s : slots) {
    int expected = live;
    if (s.state.compare_exchange_strong(expected, removed)) ::unlinkat(s.folder, s.name, 0);
  }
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
