// The fixed heap: the program's own four blocks fit with room to spare, every byte
// can be handed out, freed stretches are found again, and a block that does not
// fit is the run-time error stop.
#include <gtest/gtest.h>

#include <cstdint>

#include "twirlite/heap.h"

namespace {

TEST(Heap, TheProgramsBlocksFitIn192KilobytesAndComeBack) {
  heap_start(heap_bytes);
  EXPECT_EQ(heap_largest_free(), 196608u);
  void* texture_block = heap_allocate(64000);
  void* composite_block = heap_allocate(64000);
  void* pixels = heap_allocate(64000);
  void* colours = heap_allocate(1024);
  // 193,024 bytes in use while the picture loads.
  EXPECT_EQ(heap_largest_free(), 196608u - 193024u);
  // The blocks do not overlap: each lies wholly after the one before.
  const auto at = [](void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  EXPECT_GE(at(composite_block), at(texture_block) + 64000);
  EXPECT_GE(at(pixels), at(composite_block) + 64000);
  EXPECT_GE(at(colours), at(pixels) + 64000);
  heap_free(colours);
  heap_free(pixels);
  EXPECT_EQ(heap_largest_free(), 196608u - 128000u);
  heap_free(composite_block);
  heap_free(texture_block);
  EXPECT_EQ(heap_largest_free(), 196608u);
}

TEST(Heap, EveryByteCanBeHandedOutAndAFreedGapIsFoundAgain) {
  heap_start(128000);
  void* a = heap_allocate(64000);
  EXPECT_EQ(heap_largest_free(), 64000u);
  void* b = heap_allocate(64000);  // exactly what is left
  EXPECT_EQ(heap_largest_free(), 0u);
  heap_free(a);
  EXPECT_EQ(heap_largest_free(), 64000u);
  void* small = heap_allocate(1000);
  EXPECT_EQ(small, a);  // first fit: the freed stretch at the start
  EXPECT_EQ(heap_largest_free(), 63000u);
  heap_free(b);
  // The free stretch after small runs on to the end: 63,000 + 64,000.
  EXPECT_EQ(heap_largest_free(), 127000u);
  heap_free(small);
  EXPECT_EQ(heap_largest_free(), 128000u);
}

TEST(Heap, ABlockThatDoesNotFitStopsWith203) {
  EXPECT_EXIT(
      {
        heap_start(127999);
        heap_allocate(64000);
        heap_allocate(64000);
      },
      ::testing::ExitedWithCode(203), "");
  EXPECT_EXIT(
      {
        heap_start(heap_bytes);
        heap_allocate(196609);
      },
      ::testing::ExitedWithCode(203), "");
}

}  // namespace
