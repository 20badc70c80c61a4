// Engines of the user's own: a C++ file compiled against twirl/engine.h into a shared
// object in a private temporary folder, or a shared object built from one, loaded and
// tried in a child process before the lab draws it.
#pragma once

#include <string>

#include "lab/panels.h"

struct UserEngine {
  std::string file;  // as the user named it
  std::string name;  // as TWIRL_ENGINE names it
  EngineFunction draw = nullptr;
  std::string fault;  // what its trial found ("crashed: ..."); empty when it passed
};

// Compiles (a .cpp, .cc or .cxx file) and loads file. A compile error has been shown
// as the compiler printed it; false with a one-line reason for any failure.
bool load_user_engine(const std::string& file, UserEngine& out, std::string& error);

// The engine drawn at every view of views in a child process, with buffers of its own:
// "" when it came through, else what ended it ("crashed with signal 11 (Segmentation
// fault) at scale 1.05, angle 0.70°", "did not finish within 10 s").
struct TrialView {
  float scale;
  float angle;
};
std::string try_in_child(EngineFunction draw, const TrialView* views, int count);

LabEngine lab_engine_of(const UserEngine& u);

// Where twirl/engine.h is: beside the installed program (PREFIX/include), else in the
// source tree the program was built from. "" when neither holds it.
std::string engine_header_folder();
