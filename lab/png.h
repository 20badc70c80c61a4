// A PNG file of 8-bit RGB pixels, stored without compression: the difference pictures
// are small, and the format needs no library this way.
#pragma once

#include <cstdint>
#include <vector>

// rgb: width x height pixels, three bytes each, top row first.
std::vector<std::uint8_t> encode_png(const std::uint8_t* rgb, int width, int height);
