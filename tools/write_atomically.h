// Writing a whole file so that it is either there complete or not changed at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes bytes under a fresh name in path's folder, flushes them to the disk and
// only then renames that file onto path. The fresh name is short and of one length
// whatever path's is (".twirlconvert-" and six characters), so any name the file
// system takes for path leaves room for it; the folder is opened once and the file
// made, renamed or removed through it, so a folder moved meanwhile keeps no stray
// file. Returns false with errno set when any step fails; the temporary file is gone
// then and a file already at path is as it was.
bool write_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes);

// All of bytes to fd, however many writes it takes. False with errno set.
bool write_fully(int fd, const std::vector<std::uint8_t>& bytes);
