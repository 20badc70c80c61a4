// The post-filters against frames whose every result byte is known by hand: flat frames,
// a single bright pixel (which shows the in-place carry and hyperlinear's diagonal stores),
// the worked neighbourhoods, and the bytes no filter may touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/filters.h"
#include "frame/frame.h"

namespace {

struct Pixel {
  int row;
  int column;
  int value;
};

struct Filter {
  const char* name;
  std::function<void()> run;
};

const Filter bilinear_pass{"bilinear", bilinear};
const Filter trilinear_pass{"trilinear", trilinear};
const Filter hyperlinear_pass{"hyperlinear", hyperlinear};
const Filter hyperlinear_wide_pass{"hyperlinear over 199 columns", [] { hyperlinear_columns(199); }};

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = composite;
    frame_.assign(frame_bytes, 0);
    composite = frame_.data();
  }
  void TearDown() override { composite = saved_; }

  static std::uint8_t& at(int row, int column) { return composite[row * screen_width + column]; }
  static void put(const std::vector<Pixel>& pixels) {
    for (const Pixel& p : pixels) at(p.row, p.column) = static_cast<std::uint8_t>(p.value);
  }

  // Every byte of composite: those listed hold their value, all others 0.
  static void expect_exactly(const std::vector<Pixel>& lit, const std::string& what) {
    std::vector<int> expected(frame_bytes, 0);
    for (const Pixel& p : lit) expected[p.row * screen_width + p.column] = p.value;
    int wrong = 0;
    for (int i = 0; i < frame_bytes; ++i) {
      if (composite[i] == expected[i]) continue;
      ADD_FAILURE() << what << ": row " << i / screen_width << ", column " << i % screen_width << " is "
                    << int{composite[i]} << ", expected " << expected[i];
      if (++wrong == 20) return;
    }
  }

  // A frame with something in every byte: a fixed pseudo-random pattern.
  static void fill_noise() {
    std::uint32_t state = 12345;
    for (int i = 0; i < frame_bytes; ++i) {
      state = state * 1664525u + 1013904223u;
      composite[i] = static_cast<std::uint8_t>(state >> 24);
    }
  }

 private:
  std::uint8_t* saved_ = nullptr;
  std::vector<std::uint8_t> frame_;
};

TEST_F(FilterTest, FlatFrameKeepsItsValue) {
  for (const Filter& f : {bilinear_pass, trilinear_pass, hyperlinear_pass, hyperlinear_wide_pass}) {
    for (int k : {0, 1, 137, 254, 255}) {
      std::fill(composite, composite + frame_bytes, static_cast<std::uint8_t>(k));
      f.run();
      int changed = 0;
      for (int i = 0; i < frame_bytes; ++i) changed += composite[i] != k;
      EXPECT_EQ(changed, 0) << f.name << " with every byte " << k;
    }
  }
}

// One pixel at 255 and all others 0. In the middle of the window it shows the carry to the
// right and downwards of bilinear and trilinear and hyperlinear's ghost trailing up and to
// the left. Beside the far corner it is seen only by the last step of the pass, which shows
// the pass reaches row 198 and its last column (258, or 259 over 199 columns).
TEST_F(FilterTest, LoneBrightPixel) {
  const std::vector<Pixel> hyperlinear_centre = {
      {98, 158, 15}, {98, 159, 1},  {98, 160, 2},  {99, 157, 7},  {99, 158, 2},  {99, 159, 2}, {100, 156, 4},
      {100, 157, 2}, {100, 158, 2}, {101, 155, 2}, {101, 156, 1}, {101, 157, 1}, {102, 154, 1}};
  struct Case {
    Filter filter;
    int row;
    int column;
    std::vector<Pixel> lit;
  };
  const std::vector<Case> cases = {
      {bilinear_pass,
       100,
       160,
       {{99, 160, 31},
        {99, 161, 3},
        {100, 159, 31},
        {100, 160, 135},
        {100, 161, 17},
        {100, 162, 2},
        {101, 159, 3},
        {101, 160, 17},
        {101, 161, 4},
        {102, 160, 2}}},
      {trilinear_pass,
       100,
       160,
       {{99, 159, 15},
        {99, 160, 16},
        {99, 161, 16},
        {99, 162, 1},
        {100, 159, 17},
        {100, 160, 131},
        {100, 161, 10},
        {100, 162, 1},
        {101, 158, 1},
        {101, 159, 9},
        {101, 160, 10},
        {101, 161, 9},
        {101, 162, 1},
        {102, 159, 1},
        {102, 160, 1},
        {102, 161, 1}}},
      {hyperlinear_pass, 100, 160, hyperlinear_centre},
      // One more column per row changes nothing this far from the window's right edge.
      {hyperlinear_wide_pass, 100, 160, hyperlinear_centre},
      // (255 >> 2) >> 1 = 31 above the border pixel; (255 >> 3) >> 1 = 15 beside it.
      {bilinear_pass, 199, 258, {{199, 258, 255}, {198, 258, 31}}},
      {trilinear_pass, 199, 259, {{199, 259, 255}, {198, 258, 15}}},
      {hyperlinear_pass, 199, 259, {{197, 257, 15}, {199, 259, 15}, {197, 259, 15}, {199, 257, 15}}},
      {hyperlinear_wide_pass, 199, 260, {{197, 258, 15}, {199, 260, 15}, {197, 260, 15}, {199, 258, 15}}},
  };
  for (const Case& c : cases) {
    std::fill(composite, composite + frame_bytes, 0);
    at(c.row, c.column) = 255;
    c.filter.run();
    expect_exactly(c.lit, std::string(c.filter.name) + ", 255 at row " + std::to_string(c.row) + ", column " +
                              std::to_string(c.column));
  }
}

// The worked neighbourhoods, placed around the first processed pixel (row 1, column 61):
// there the pixel above and the one to the left are border pixels and all others are yet
// to be processed, so the step reads exactly the values put.
TEST_F(FilterTest, WorkedNeighbourhoods) {
  // The eight neighbours 10..81 around P = 100.
  const std::vector<Pixel> ring = {{0, 60, 10}, {0, 61, 20}, {0, 62, 30}, {1, 60, 40}, {1, 62, 50},
                                   {2, 60, 60}, {2, 61, 70}, {2, 62, 81}, {1, 61, 100}};
  struct Case {
    Filter filter;
    std::vector<Pixel> put;
    std::vector<Pixel> expect;
  };
  const std::vector<Case> cases = {
      // s = 47, s >> 2 = 11, (11 + 200) >> 1 = 105; exact weighting would give 105.875.
      {bilinear_pass, {{1, 61, 200}, {1, 60, 10}, {1, 62, 11}, {0, 61, 12}, {2, 61, 14}}, {{1, 61, 105}}},
      // s = 361, s >> 3 = 45, (45 + 100) >> 1 = 72.
      {trilinear_pass, ring, {{1, 61, 72}}},
      // Row 0, column 60 is written by the first step's above-left store and by no other.
      // Row 0, column 61 is written only by the next step (its above-left store), which
      // reads 100 on its left, 72 above-right and below-right where the first step stored,
      // and 50 for itself: (20+72+100+70+72) >> 3 = 41, (41 + 50) >> 1 = 45. Had the first
      // step also stored 72 at its own pixel, that would be 44.
      {hyperlinear_pass, ring, {{0, 60, 72}, {0, 61, 45}}},
  };
  for (const Case& c : cases) {
    std::fill(composite, composite + frame_bytes, 0);
    put(c.put);
    c.filter.run();
    for (const Pixel& p : c.expect)
      EXPECT_EQ(at(p.row, p.column), p.value) << c.filter.name << " at row " << p.row << ", column " << p.column;
  }
}

// On a busy frame: bilinear and trilinear keep the window's border as drawn, and no pass
// changes a byte right or left of the columns it may reach.
TEST_F(FilterTest, BytesOutsideTheProcessedAreaStay) {
  struct Case {
    Filter filter;
    bool keeps_border;
    int last_column_written;
  };
  const Case cases[] = {
      {bilinear_pass, true, 258},
      {trilinear_pass, true, 258},
      {hyperlinear_pass, false, 259},
      {hyperlinear_wide_pass, false, 260},
  };
  for (const Case& c : cases) {
    fill_noise();
    const std::vector<std::uint8_t> before(composite, composite + frame_bytes);
    c.filter.run();
    int changed_outside = 0;
    for (int row = 0; row < screen_height; ++row) {
      for (int column = 0; column < screen_width; ++column) {
        const int i = row * screen_width + column;
        const bool border = row == 0 || row == screen_height - 1 || column == window_left;
        const bool may_change = column >= window_left && column <= c.last_column_written && !(c.keeps_border && border);
        if (may_change || composite[i] == before[i]) continue;
        if (++changed_outside <= 5) ADD_FAILURE() << c.filter.name << " changed row " << row << ", column " << column;
      }
    }
    EXPECT_EQ(changed_outside, 0) << c.filter.name;
  }
}

// The compact prototyper's window is one column wider, and its hyperlinear pass runs one
// more column per row so that its last stores reach column 260.
TEST_F(FilterTest, HyperlinearOver199ColumnsReachesColumn260) {
  const int column_260[] = {1, 8, 3, 4, 2, 2, 1};  // rows 98..104

  at(100, 259) = 255;
  hyperlinear_columns(199);
  for (int row = 0; row < screen_height; ++row) {
    const int expected = row >= 98 && row <= 104 ? column_260[row - 98] : 0;
    EXPECT_EQ(at(row, 260), expected) << "row " << row;
  }
  for (int row = 0; row < screen_height; ++row)
    for (int column = 261; column < screen_width; ++column)
      ASSERT_EQ(at(row, column), 0) << "row " << row << ", column " << column;

  std::fill(composite, composite + frame_bytes, 0);
  at(100, 259) = 255;
  hyperlinear();
  for (int row = 0; row < screen_height; ++row) EXPECT_EQ(at(row, 260), 0) << "row " << row;
}

}  // namespace
