#include <cstdlib>
#include <cstring>

#include "lab/lab.h"
#include "platform/dos.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  // The lab measures the engines: unpaced, unless the user asks for a pace.
  setenv("TWIRL_PACE", "off", 0);
  // The report shows nothing: no window opens, and none is looked for.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--report") == 0) setenv("TWIRL_VIDEO", "none", 1);
  machine_start();
  dos_exit(twirllab_main(argc, argv));
}
