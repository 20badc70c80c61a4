// A look at the picture file a program opens, before its loader reads it at the
// fixed offsets of the one layout both programs know (a 320x200 BMP of 8 bits a
// pixel): anything else would show as noise with no word why. The loaders are
// left as they are; this only says what the file looks like and how to convert it.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct LayoutProblem {
  std::string what;          // the end of a sentence: "looks like a PNG picture"; "" for none
  bool convertible = false;  // the converter can read the file
};

// What is wrong with a file that starts with head (got bytes of it) and is size
// bytes long; what is "" where it has the layout.
LayoutProblem layout_problem(const std::uint8_t* head, std::size_t got, std::uint64_t size);

// The line standard error gets for an open regular file fd named name, or "" where
// it has the layout (or cannot be looked at without reading it: a pipe). It names
// the converter's command for this file where the converter can read it, run as
// converter, writing into the current folder (the picture's may not be writable).
std::string layout_warning(int fd, const char* name, const char* program,
                           const std::string& converter = "twirlconvert");

}  // namespace host
