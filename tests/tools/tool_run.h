// Running the tools from a test, and reading the one BMP layout they write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"

namespace tooltest {

struct Result {
  int status = -1;  // exit code, or -1 when the process did not exit normally
  std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  const std::string s = slurp(p);
  return {s.begin(), s.end()};
}

// Runs args[0] (looked up on PATH unless it is a path) and waits for its end.
inline Result run(const std::filesystem::path&, const std::vector<std::string>& args) {
  std::vector<std::string> argv = args;
  if (argv[0].find('/') == std::string::npos) argv[0] = find_tool(argv[0]);
  Child child(argv, {});
  Result r;
  r.status = child.finish(std::chrono::minutes(5));
  r.out = child.out();
  r.err = child.err();
  return r;
}

// A fresh folder under the test temp dir, removed with the object.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string t = testing::TempDir() + "twirltools-XXXXXX";
    path = mkdtemp(t.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

inline std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

// The layout the prototypers' loaders read at fixed offsets.
inline void expect_loader_layout(const std::vector<std::uint8_t>& b) {
  ASSERT_EQ(b.size(), 65078u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(u32(b, 2), 65078u);
  EXPECT_EQ(u32(b, 10), 1078u) << "pixel offset";
  EXPECT_EQ(u32(b, 14), 40u) << "information header size";
  EXPECT_EQ(u32(b, 18), 320u);
  EXPECT_EQ(u32(b, 22), 200u) << "positive height: rows bottom-up";
  EXPECT_EQ(b[26] | b[27] << 8, 1);
  EXPECT_EQ(b[28] | b[29] << 8, 8);
  EXPECT_EQ(u32(b, 30), 0u) << "no compression";
  int ramp_faults = 0;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 4; ++c) ramp_faults += b[54 + 4 * i + c] != (c < 3 ? i : 0);
  EXPECT_EQ(ramp_faults, 0) << "colour table is not the grey ramp";
}

// Pixel (x, y) of the picture, y = 0 the top row.
inline int pixel(const std::vector<std::uint8_t>& b, int x, int y) { return b[1078 + (199 - y) * 320 + x]; }

}  // namespace tooltest
