#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lab/lab.h"
#include "platform/dos.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  // Asked of every program: what it is and how it is used, and nothing else, with or
  // without a display (none is looked for).
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::fputs(argv[1][2] == 'h' ? twirllab_usage() : twirllab_version().c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 74;
  }
  // Each engine's time is its own draw's, whatever the pace; a frame a displayed frame
  // keeps the turning at a speed a person can follow. Headless, as fast as it goes. The
  // 486's figures are for one engine a frame, and the lab draws them all: that pace is
  // taken as a frame a displayed frame too.
  const char* video = std::getenv("TWIRL_VIDEO");
  const char* pace = std::getenv("TWIRL_PACE");
  if (!pace || std::strcmp(pace, "486") == 0)
    setenv("TWIRL_PACE", video && std::strcmp(video, "none") == 0 && !pace ? "off" : "display", 1);
  // The report and the machine code show nothing: no window opens, and none is looked for.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "--report") == 0 || std::strcmp(argv[i], "--asm") == 0) setenv("TWIRL_VIDEO", "none", 1);
  machine_start();
  dos_exit(twirllab_main(argc, argv));
}
