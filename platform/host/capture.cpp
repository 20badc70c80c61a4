#include "platform/host/capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <limits.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "bmp/bmp_file.h"
#include "platform/host/clip.h"
#include "platform/host/colours.h"
#include "files/file_out.h"
#include "platform/doors.h"
#include "platform/host/host.h"
#include "text/shown_text.h"
#include "text/whole_number.h"

namespace host {
namespace {

std::string dir;
std::unique_ptr<Clip> clip;
std::uint32_t clip_frames = 0;
std::uint32_t every_n = 1;
bool active = false;
bool lost = false;

// The last frame written when it was not saved: it stays in the frame buffer until
// the next frame or the next mode set, and the flush comes before either, so only
// where it is is kept, not a copy of it every frame.
const std::uint8_t* last_frame = nullptr;
const std::uint8_t (*last_dac)[3] = nullptr;
std::uint32_t last_number = 0;
bool last_saved = true;

// Told once; the capture stops here, and what was half written is gone.
bool lose(const std::string& reason) {
  std::fprintf(stderr, "capture lost: %s\n", text::shown_in_line(reason).c_str());
  std::fflush(stderr);
  clip.reset();
  active = false;
  lost = true;
  program_end::fix_exit_code(program_end::exit_capture_lost);
  return false;
}

bool save(const std::uint8_t* frame, const std::uint8_t (*dac)[3], std::uint32_t number) {
  if (clip) {
    std::string error;
    if (screen_width() != 320 || screen_height() != 200)
      return lose("a clip holds 320x200 frames; capture this screen to a folder of frames");
    ++clip_frames;
    return clip->add(frame, dac, error) || lose(error);
  }
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06u.bmp", number);
  const std::vector<std::uint8_t> bytes =
      bmp8::encode_sized(frame, screen_width(), screen_height(), shown_colours(dac));
  if (files::write_whole_file(dir + name, bytes.data(), bytes.size(), files::Existing::keep)) return true;
  return lose("cannot write " + dir + name + ": " + std::strerror(errno));
}

// The first frame file found in the folder, or "" when there is none.
std::string frame_file_in(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return "";
  std::string found;
  while (const dirent* e = ::readdir(d)) {
    if (::fnmatch("frame-*.bmp", e->d_name, 0) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// The folder this run made for its frames: a run that wrote none into it (a
// missing picture, a bad key) leaves no empty folder behind. rmdir takes only an
// empty one, and is safe in a signal handler.
std::string made_folder;
void remove_made_folder_if_empty() { ::rmdir(made_folder.c_str()); }

bool setup_folder(const std::string& folder, std::string& error) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    if (::mkdir(folder.c_str(), 0755) != 0) {
      error = "TWIRL_CAPTURE: cannot make folder " + folder + ": " + std::strerror(errno);
      return false;
    }
    if (made_folder.empty()) program_end::at_exit(remove_made_folder_if_empty, remove_made_folder_if_empty);
    made_folder = folder;
  } else if (!S_ISDIR(st.st_mode)) {
    error = "TWIRL_CAPTURE: " + folder + " is not a folder";
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "TWIRL_CAPTURE: cannot write in " + folder + ": " + std::strerror(errno);
    return false;
  }
  // The longest frame's name must fit the system's bound on a path, or the run would
  // be lost at its first frame.
  if ((folder + "/frame-4294967295.bmp").size() >= PATH_MAX) {
    error = "TWIRL_CAPTURE: " + folder + ": " + std::strerror(ENAMETOOLONG);
    return false;
  }
  // Frames of two runs in one folder could not be told apart.
  if (const std::string f = frame_file_in(folder); !f.empty()) {
    error = "TWIRL_CAPTURE: " + folder + " already holds frames (" + f + "); give an empty or new folder";
    return false;
  }
  dir = folder;
  return true;
}

// A whole number from low to high in the variable name, or fallback where it is unset.
bool whole_setting(const char* name, int low, int high, int fallback, int& value, std::string& error) {
  value = fallback;
  const char* text = std::getenv(name);
  if (!text) return true;
  unsigned long long v = 0;
  if (!text::whole_number(text, static_cast<unsigned long long>(high), v) || v < static_cast<unsigned long long>(low)) {
    error = std::string(name) + ": not a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
            ": '" + text + "'";
    return false;
  }
  value = static_cast<int>(v);
  return true;
}

// The rate a clip plays at. GIF counts time in hundredths of a second, so 100 is
// the most every kind can show frame by frame.
bool clip_rate(int& fps, std::string& error) { return whole_setting("TWIRL_CAPTURE_FPS", 1, 100, 35, fps, error); }

// The size of a clip's pixel blocks: 2 by default, as the window opens (640x480).
bool clip_scale(int& scale, std::string& error) { return whole_setting("TWIRL_CAPTURE_SCALE", 1, 4, 2, scale, error); }

bool setup_clip(const std::string& file, std::string& error) {
  int fps, scale;
  if (!clip_rate(fps, error) || !clip_scale(scale, error)) return false;
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "TWIRL_CAPTURE: cannot write a clip in " + folder + ": " + std::strerror(errno ? errno : ENOTDIR);
    return false;
  }
  if (::lstat(file.c_str(), &st) == 0) {
    error = "TWIRL_CAPTURE: " + file + " already exists";
    return false;
  }
  // The name itself is looked up too: one the system cannot take (too long, a
  // part of it not a folder) is told now, not when the finished clip is named.
  if (errno != ENOENT) {
    error = "TWIRL_CAPTURE: " + file + ": " + std::strerror(errno);
    return false;
  }
  clip = make_clip(file, fps, scale, error);
  if (!clip) {
    error = "TWIRL_CAPTURE: " + error;
    return false;
  }
  return true;
}

}  // namespace

bool capture_setup(const std::string& target, std::uint32_t every, std::string& error) {
  if (target.empty()) {
    error = "TWIRL_CAPTURE is empty";
    return false;
  }
  // Read for a folder too, so a bad value is told whatever the target.
  int scale;
  if (!clip_scale(scale, error)) return false;
  struct stat st;
  if (names_another_video(target) && !(::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    const std::string kinds = clip_kinds();
    error =
        "TWIRL_CAPTURE: " + target +
        (kinds.empty() ? ": this build records no clips; name a folder for the frames"
                       : ": not a kind of clip recorded here; name a " + kinds + " clip, or a folder for the frames");
    return false;
  }
  errno = 0;
  if (!(names_a_clip(target) ? setup_clip(target, error) : setup_folder(target, error))) return false;
  every_n = every;
  active = true;
  return true;
}

bool capture_active() { return active; }

bool capture_takes(int width, int height, std::string& error) {
  if (!clip || (width == 320 && height == 200)) return true;
  error = "TWIRL_CAPTURE: a clip holds 320x200 frames, and this program's screen is " + std::to_string(width) + "x" +
          std::to_string(height) + "; name a folder for the frames";
  return false;
}

bool capture_frame(const std::uint8_t* frame, const std::uint8_t (*dac)[3], std::uint32_t number) {
  if (!active) return !lost;
  if (number % every_n == 0) {
    last_saved = true;
    return save(frame, dac, number);
  }
  last_frame = frame;
  last_dac = dac;
  last_number = number;
  last_saved = false;
  return true;
}

bool capture_flush() {
  if (!active) return !lost;
  if (!last_saved) {
    last_saved = true;
    if (!save(last_frame, last_dac, last_number)) return false;
  }
  // Every mode set comes here, the one that opens the display too: the clip ends
  // with the display that showed its frames.
  if (clip && clip_frames > 0) {
    std::string error;
    if (!clip->finish(error)) return lose(error);
    clip.reset();
    active = false;
  }
  return true;
}

}  // namespace host
