// pixtwirl's loader on files of any length and content: it must read no byte
// outside its buffers, and leave texture and the DAC as the file says.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "fuzz/picture_input.h"
#include "image/test_image.h"
#include "platform/machine.h"
#include "screen/dos_services.h"

namespace {
fuzz::PictureFile* file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine takes a terminal on standard input into raw mode, and only a
  // program's own way out gives it back; the fuzzer's exit is not one.
  const int null = open("/dev/null", O_RDONLY);
  if (null < 0 || dup2(null, 0) < 0) std::abort();
  setenv("TWIRL_VIDEO", "none", 1);
  unsetenv("TWIRL_KEYS");
  unsetenv("TWIRL_CAPTURE");
  unsetenv("TWIRL_MEMORY");
  machine_start();
  texture = static_cast<std::uint8_t*>(take_memory(frame_bytes));
  if (!texture) std::abort();
  file = new fuzz::PictureFile;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (LoadTestImage(file->hold(data, size)) != 1) std::abort();
  fuzz::check_loaded(data, size);
  return 0;
}
