// Every file the machine writes (captured frames, screenshots, clips) is written
// under a temporary name beside its own and takes its name only when complete, so
// a full disk, a bad path or a kill part-way leaves no file that looks finished,
// and an older file of that name is left as it was. The temporary is made, named and
// removed through a descriptor of its folder, so a folder moved or a link to it
// re-pointed meanwhile still loses no file and keeps no temporary; its name is short
// and of a fixed length, so any name the file system takes for the file fits.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace files {

enum class Existing { keep, replace };

class PendingFile {
 public:
  explicit PendingFile(std::string path) : path_(std::move(path)) {}
  ~PendingFile() { discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the temporary in the folder of path, exclusively and without
  // following a link. False with errno set when it cannot. Until it is named or
  // discarded, remove_pending_files() removes it too.
  bool create();
  int fd() const { return fd_; }
  bool write_all(const void* data, std::size_t size);
  // The bytes on the disk before the name is given, for a file that must outlast a
  // power cut (the converter's picture); frames and clips do without.
  bool sync();
  // Closes the temporary and gives it its name. With Existing::keep a name
  // already taken (by a file, a link, a dangling link) is an error, EEXIST.
  // False with errno set; the temporary is gone either way.
  bool commit(Existing existing);
  // Removes the temporary, if there is one.
  void discard();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int folder_ = -1;  // the folder of path_, as it was when the temporary was made
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;  // where remove_pending_files() finds the temporary
};

// Removes every temporary not yet named nor discarded, for an end that runs no
// destructor: a fatal signal, or the process ended at once. Async-signal-safe. A
// file taken this way is not removed again by its own discard().
void remove_pending_files();

// All of data to fd, however many writes it takes (standard output, a pipe). False with
// errno set.
bool write_fully(int fd, const void* data, std::size_t size);

// The whole file at once, through a PendingFile. False with errno set.
bool write_whole_file(const std::string& path, const void* data, std::size_t size, Existing existing);

}  // namespace files
