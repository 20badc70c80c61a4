// A capture recorded as one clip (MP4, WebM or animated GIF) in place of a folder
// of frames: each frame it is given is the clip's next, played at a fixed rate.
// The encoding is FFmpeg's; the file takes its name only once the clip is whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace host {

class Clip {
 public:
  virtual ~Clip() = default;
  // The colours are the DAC's, 6 bits a component.
  virtual bool add(const std::uint8_t* frame, const std::uint8_t (*dac)[3], std::string& error) = 0;
  // Ends the clip and gives it its name. Afterwards nothing more is added.
  virtual bool finish(std::string& error) = 0;
};

// True for a name that asks for a clip: it ends in .mp4, .webm or .gif.
bool names_a_clip(const std::string& path);
// True for a name of a video or animation of a kind not recorded here (.avi, .mkv ...).
bool names_another_video(const std::string& path);
// The kinds recorded, for a message: ".mp4 (H.264), .webm (VP9) or .gif"; "" in a
// build without clips.
std::string clip_kinds();

// Starts a clip at fps frames a second, each frame the 320x200 picture as the
// window shows it: in a 4:3 frame of 320x240 times scale, every pixel a block of
// scale by scale. The file is not created before the first frame. nullptr with a
// one-line reason when this build cannot encode that kind of clip.
std::unique_ptr<Clip> make_clip(const std::string& path, int fps, int scale, std::string& error);

}  // namespace host
