#include "files/install_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The folder of the running program; empty where it cannot be told.
fs::path program_folder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : exe.parent_path();
}

// A program built here runs from the build tree, whose companions are where the
// build left them; an installed one finds them beside it under its prefix.
bool in_build_tree(const fs::path& folder) {
  const std::string build = TWIRL_BUILD_DIR "/";
  return folder.string().rfind(build, 0) == 0;
}

// Relative to the current folder where the path lies below it, so a hint run in
// the project's folder reads as the README does.
std::string shown(const fs::path& path) {
  std::error_code error;
  const fs::path here = fs::current_path(error);
  const std::string whole = path.lexically_normal().string();
  if (!error) {
    const std::string prefix = here.string() + "/";
    if (whole.rfind(prefix, 0) == 0) return whole.substr(prefix.size());
  }
  return whole;
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// What the shell runs for a bare name, as it looks along PATH.
fs::path on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string folders = path;
  for (std::size_t at = 0; at <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', at), folders.size());
    const fs::path candidate = fs::path(end > at ? folders.substr(at, end - at) : ".") / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

}  // namespace

std::string testcard_path() {
  const fs::path folder = program_folder();
  if (!folder.empty()) {
    const fs::path card = in_build_tree(folder) ? fs::path(TWIRL_SOURCE_DIR "/assets/testcard.bmp")
                                                : folder / TWIRL_BIN_TO_DATA / "pixtwirl/testcard.bmp";
    std::error_code error;
    if (fs::is_regular_file(card, error)) return shown(card);
  }
  return TWIRL_INSTALLED_DATA "/pixtwirl/testcard.bmp";
}

std::string converter_command() {
  const fs::path folder = program_folder();
  if (folder.empty()) return "twirlconvert";
  const fs::path converter =
      in_build_tree(folder) ? fs::path(TWIRL_BUILD_DIR "/tools/twirlconvert") : folder / "twirlconvert";
  if (::access(converter.c_str(), X_OK) != 0) return "twirlconvert";
  if (same_file(on_path("twirlconvert"), converter)) return "twirlconvert";
  const std::string path = shown(converter);
  // A bare name would be looked up along PATH: a converter in the current folder is ./twirlconvert.
  return path.find('/') == std::string::npos ? "./" + path : path;
}
