#include <cstdlib>
#include <cstring>

#include "lab/lab.h"
#include "platform/dos.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  // Each engine's time is its own draw's, whatever the pace; a frame a displayed frame
  // keeps the turning at a speed a person can follow. Headless, as fast as it goes.
  const char* video = std::getenv("TWIRL_VIDEO");
  setenv("TWIRL_PACE", video && std::strcmp(video, "none") == 0 ? "off" : "display", 0);
  // The report shows nothing: no window opens, and none is looked for.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--report") == 0) setenv("TWIRL_VIDEO", "none", 1);
  machine_start();
  dos_exit(twirllab_main(argc, argv));
}
