#include "twirlite/heap.h"

#include <cstdint>
#include <cstdlib>

#include "twirlite/runtime_error.h"

namespace {

constexpr int heap_overflow = 203;

// The program never holds more than four blocks at once; the table keeps them in
// the order of their place in the heap, so the free stretches are the gaps.
constexpr int max_blocks = 16;
struct Block {
  std::size_t offset;
  std::size_t bytes;
};
Block blocks[max_blocks];
int block_count = 0;

std::uint8_t* memory = nullptr;
std::size_t memory_bytes = 0;

// Start of the gap before block i (i == block_count: the gap at the end).
std::size_t gap_start(int i) { return i == 0 ? 0 : blocks[i - 1].offset + blocks[i - 1].bytes; }
std::size_t gap_end(int i) { return i == block_count ? memory_bytes : blocks[i].offset; }

}  // namespace

void heap_start(std::size_t bytes) {
  std::free(memory);
  // The bookkeeping lives beside the heap, so every byte of it can be handed out:
  // a 64,000-byte block fits a stretch of exactly 64,000.
  memory = static_cast<std::uint8_t*>(std::malloc(bytes ? bytes : 1));
  memory_bytes = memory ? bytes : 0;
  block_count = 0;
}

void* heap_allocate(std::size_t bytes) {
  if (block_count < max_blocks) {
    for (int i = 0; i <= block_count; ++i) {
      if (gap_end(i) - gap_start(i) < bytes) continue;
      for (int j = block_count; j > i; --j) blocks[j] = blocks[j - 1];
      blocks[i] = {gap_start(i), bytes};
      ++block_count;
      return memory + blocks[i].offset;
    }
  }
  runtime_error_stop(heap_overflow);
}

void heap_free(void* block) {
  for (int i = 0; i < block_count; ++i) {
    if (memory + blocks[i].offset != block) continue;
    for (int j = i; j + 1 < block_count; ++j) blocks[j] = blocks[j + 1];
    --block_count;
    return;
  }
}

std::size_t heap_largest_free() {
  std::size_t largest = 0;
  for (int i = 0; i <= block_count; ++i) {
    const std::size_t gap = gap_end(i) - gap_start(i);
    if (gap > largest) largest = gap;
  }
  return largest;
}
