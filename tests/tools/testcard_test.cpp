/*
 * Runs the testcard tool into a fresh folder, checks the layout of what it wrote, then compares it
 * with the bundled card.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tool_run.h"

using namespace tooltest;

TEST(Testcard, ToolRegeneratesTheBundledCardByteForByte) {
  TempDir dir;
  const std::string out = (dir / "card.bmp").string();
  const Result r = run(dir.path, {TESTCARD_EXE, out});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::uint8_t> made = read_bytes(out);
  ASSERT_NO_FATAL_FAILURE(expect_loader_layout(made));

  const std::vector<std::uint8_t> bundled = read_bytes(TESTCARD_BMP);
  // Fatal because std::mismatch below takes no end for the bundled bytes and would read past a
  // shorter file.
  ASSERT_EQ(bundled.size(), made.size());
  const auto diff = std::mismatch(made.begin(), made.end(), bundled.begin());
  EXPECT_TRUE(diff.first == made.end()) << "assets/testcard.bmp differs from the tool's output at byte "
                                        << (diff.first - made.begin()) << "; regenerate it with the testcard tool";
}
