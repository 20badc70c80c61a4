// The program-wide buffers of frame/ for a test of its own: a picture, a frame and
// the row table, pointed to by the globals for the test and given back after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/frame.h"

class FrameBuffers : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {texture, composite, y320};
    texture_.assign(frame_bytes, 0);
    composite_.assign(frame_bytes, 0);
    rows_.resize(screen_height);
    for (int y = 0; y < screen_height; ++y) rows_[y] = static_cast<std::uint16_t>(y * screen_width);
    texture = texture_.data();
    composite = composite_.data();
    y320 = rows_.data();
  }
  void TearDown() override {
    texture = saved_.texture;
    composite = saved_.composite;
    y320 = saved_.y320;
  }

  std::vector<std::uint8_t> texture_, composite_;
  std::vector<std::uint16_t> rows_;

 private:
  struct {
    std::uint8_t* texture;
    std::uint8_t* composite;
    std::uint16_t* y320;
  } saved_{};
};
