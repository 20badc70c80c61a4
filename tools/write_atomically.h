// Writing a whole file so that it is either there complete or not changed at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes bytes under a fresh name in path's folder, flushes them to the disk and
// only then renames that file onto path. Returns false with errno set when any step
// fails; the temporary file is gone then and a file already at path is as it was.
bool write_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes);
