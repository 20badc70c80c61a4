// The DAC's colours as a saved picture holds them (a capture's frame, the window's
// Print Screen): each six-bit component as the monitor shows it.
#pragma once

#include <cstdint>

#include "bmp/bmp_file.h"

namespace host {

bmp8::Colours shown_colours(const std::uint8_t (*dac)[3]);

}  // namespace host
