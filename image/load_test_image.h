// The test picture: a 320x200 BMP with 256 grey levels, read at fixed offsets.
#pragma once

#include <cstdint>

// Programs the DAC with the 256 colours of a BMP colour table (blue, green, red,
// reserved per entry), each component cut to the DAC's 6 bits.
void program_dac(const std::uint8_t* colour_table);

// Loads the picture's colours into the DAC and its pixels into texture, top row
// first. 1 when loaded, 0 when the file cannot be opened; when its own memory
// cannot be had it returns to text mode and ends the program with code 0.
std::int16_t LoadTestImage(const char* name);
