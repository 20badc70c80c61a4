// The filters' AVX-512 wavefront (frame/wavefront_avx512.h over AVX2's operations of
// frame/wavefront_avx2.h, with the masked shift at the rows' ends and bilinear's and
// trilinear's bands of 32 rows in two registers) run through SIMDe's emulation of the
// instructions, on any processor, against the plain forms' bytes: over random frames,
// frames of extremes, and lone bright pixels where the bands, their halves and the rows'
// ends meet, hyperlinear at every column count where its steps change, from the narrowest
// the wavefront takes (32) to the compact window's 199. (The fast-path tests run the real
// instructions where the processor has them.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "frame/filter_area.h"
#include "frame/filters.h"
#include "frame/frame.h"
#include "frame_buffers.h"
#define TWIRL_WAVEFRONT_TARGET
#include "frame/wavefront_bands.h"
// Last: it makes the target attributes empty.
#include "simde_avx512.h"

#if TWIRL_EMULATED_AVX512

namespace emulated {

#include "frame/wavefront_avx2.h"
#include "frame/wavefront_avx512.h"

}  // namespace emulated

#endif  // TWIRL_EMULATED_AVX512

namespace {

class FiltersEmulated : public FrameBuffers {
 protected:
  void randomise(std::vector<std::uint8_t>& bytes) {
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random_());
  }

  std::mt19937 random_{2512};
};

TEST_F(FiltersEmulated, AVX512WavefrontWritesThePlainFormsBytes) {
  if (!TWIRL_EMULATED_AVX512) GTEST_SKIP() << emulation_missing;
#if TWIRL_EMULATED_AVX512
  struct Pass {
    std::string name;
    std::function<void()> plain, emulated;
  };
  std::vector<Pass> passes = {{"bilinear", bilinear_reference, emulated::bilinear_avx512},
                              {"trilinear", trilinear_reference, emulated::trilinear_avx512}};
  // The level's table takes hyperlinear's wavefront from 32 columns on; 198 is the full
  // window's, 199 the compact one's.
  for (const int c : {32, 33, 39, 40, 47, 48, 63, 64, 100, 150, 196, 197, 198, 199})
    passes.push_back({"hyperlinear_columns(" + std::to_string(c) + ")", [c] { hyperlinear_columns_reference(c); },
                      [c] { emulated::hyperlinear_avx512(c); }});

  std::vector<std::function<void()>> frames;
  for (int n = 0; n < 3; ++n) frames.push_back([this] { randomise(composite_); });
  frames.push_back([this] {
    for (auto& b : composite_) b = (random_() & 1) ? 255 : 0;
  });
  frames.push_back([this] { std::memset(composite_.data(), 255, frame_bytes); });
  // Lone bright pixels on a dark frame where what crosses between bands (rows 1 + 16 k, and
  // 1 + 32 k for the pairs), between a register's halves (9 + 16 k) or into the second of a
  // pair (17 + 32 k), and into the last six rows (193..198), goes by paths of its own, at the
  // rows' first and last columns; then bright borders.
  for (const int r : {1, 2, 8, 9, 10, 16, 17, 18, 32, 33, 48, 49, 96, 97, 176, 177, 192, 193, 194, 198})
    frames.push_back([this, r] {
      std::memset(composite_.data(), 0, frame_bytes);
      for (const int c : {61, 62, 63, 64, 92, 93, 160, 255, 256, 257, 258, 259, 260})
        composite_[r * screen_width + c] = 255;
    });
  frames.push_back([this] {
    std::memset(composite_.data(), 0, frame_bytes);
    for (int y = 0; y < screen_height; ++y)
      composite_[y * screen_width + 60] = composite_[y * screen_width + 259] = 255;
    std::memset(composite_.data() + window_left, 255, window_columns);
    std::memset(composite_.data() + 199 * screen_width + window_left, 255, window_columns);
  });

  for (const Pass& pass : passes)
    for (std::size_t f = 0; f < frames.size(); ++f) {
      frames[f]();
      const std::vector<std::uint8_t> start = composite_;
      pass.plain();
      const std::vector<std::uint8_t> want = composite_;
      composite_ = start;
      pass.emulated();
      for (int k = 0; k < frame_bytes; ++k)
        ASSERT_EQ(composite_[k], want[k])
            << pass.name << ", frame " << f << ": row " << k / screen_width << ", column " << k % screen_width;
    }
#endif
}

}  // namespace
