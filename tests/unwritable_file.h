// A file that may be read but not written, as far as this system can make one: the
// superuser writes past the permission bits, but not past the immutable flag.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Sets or clears the immutable flag; false where the file system or the rights do
// not allow it.
inline bool set_immutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// True when the file can no longer be opened for writing.
inline bool make_unwritable(const std::string& path) {
  ::chmod(path.c_str(), 0444);
  if (::geteuid() == 0) set_immutable(path, true);
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}
