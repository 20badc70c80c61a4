// The page's picture converter: the pixels the browser decoded from a person's PNG,
// JPEG or BMP, fitted into the 320x200 grey layout by twirlconvert's own fitting.
#include <emscripten.h>

#include <cstring>
#include <string>

#include "tools/picture_fit.h"
#include "tools/picture_sniff.h"

extern "C" {

// Why a picture of this size is refused; empty when it is taken.
EMSCRIPTEN_KEEPALIVE const char* fit_problem(int width, int height) {
  static std::string problem;
  problem = width < 1 || height < 1 ? "the picture has no pixels" : picture_sniff::size_problem(width, height);
  return problem.c_str();
}

// rgba: width x height pixels, top row first. Writes the 65,078 bytes of the file to out.
EMSCRIPTEN_KEEPALIVE void fit_rgba(const std::uint8_t* rgba, int width, int height, std::uint8_t* out) {
  const picture_fit::Picture picture{width, height, picture_fit::Layout::rgba, rgba};
  const std::vector<std::uint8_t> file = picture_fit::bmp_bytes(picture_fit::fit(picture, 0));
  std::memcpy(out, file.data(), file.size());
}
}
