// The page records no clips: FFmpeg is not part of the browser build. A name that
// asks for one is refused at start-up with its reason, as a build without that
// encoder would refuse it.
#include <string>

#include "platform/host/clip.h"

namespace host {

bool names_a_clip(const std::string& path) {
  for (const char* ending : {".mp4", ".webm", ".gif"}) {
    const std::string e = ending;
    if (path.size() > e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

std::unique_ptr<Clip> make_clip(const std::string&, int, std::string& error) {
  error = "clips are not recorded in the browser; name a folder for frames";
  return nullptr;
}

}  // namespace host
