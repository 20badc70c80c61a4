// TWIRL_CAPTURE: every frame written to the frame buffer saved as
// frame-NNNNNN.bmp in a folder, or every Nth and always the last.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Checks that the folder can be written (making it if it is missing). On failure
// returns false with a one-line reason.
bool capture_setup(const std::string& folder, std::uint32_t every, std::string& error);
bool capture_active();
void capture_frame(const std::uint8_t* frame, const std::uint8_t (*dac)[3], std::uint32_t number);
// The display is closing: the last frame is written if it has not been. Called
// while the frame buffer still holds it (before a mode set clears it).
void capture_flush();

}  // namespace host
