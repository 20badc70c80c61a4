// twirlite's loader on files of any length and content: no byte outside its
// buffers, texture and the DAC as the file says, its heap whole afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "fuzz/picture_input.h"
#include "platform/machine.h"
#include "twirlite/heap.h"
#include "twirlite/load_bitmap.h"

namespace {
fuzz::PictureFile* file;
std::size_t free_before;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::start_quiet_machine();
  heap_start(heap_bytes);
  texture = static_cast<std::uint8_t*>(heap_allocate(frame_bytes));
  free_before = heap_largest_free();
  file = new fuzz::PictureFile;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!LoadBitmap(file->hold(data, size))) std::abort();
  fuzz::check_loaded(data, size);
  // Both temporary blocks given back: the next load finds the same room.
  if (heap_largest_free() != free_before) std::abort();
  return 0;
}
