// pixtwirl's loader on files of any length and content: it must read no byte
// outside its buffers, and leave texture and the DAC as the file says.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "fuzz/picture_input.h"
#include "image/load_test_image.h"
#include "platform/machine.h"
#include "screen/dos_services.h"

namespace {
fuzz::PictureFile* file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::start_quiet_machine();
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
