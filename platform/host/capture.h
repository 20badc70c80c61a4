// TWIRL_CAPTURE: every frame written to the frame buffer saved as
// frame-NNNNNN.bmp in a folder, or every Nth and always the last; or, for a name
// ending in .mp4, .webm or .gif, those frames as one clip.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Checks that the capture can be written: a folder is made if it is missing and
// must hold no frames yet; a clip's folder must exist and its name be free.
// A clip plays at TWIRL_CAPTURE_FPS frames a second (1 to 100, default 35). On
// failure returns false with a one-line reason.
bool capture_setup(const std::string& target, std::uint32_t every, std::string& error);
bool capture_active();
// Whether the capture can hold frames of a screen of this size (a clip only
// 320x200's); on failure false with a one-line reason.
bool capture_takes(int width, int height, std::string& error);
// False once the capture is lost; the reason has then been told on standard
// error, once, and nothing more is written.
bool capture_frame(const std::uint8_t* frame, const std::uint8_t (*dac)[3], std::uint32_t number);
// The display is closing: the last frame is written if it has not been, and a
// clip is ended. Called while the frame buffer still holds it (before a mode set
// clears it). False when the capture is lost.
bool capture_flush();

}  // namespace host
