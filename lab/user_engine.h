// Engines of the user's own: a C++ file compiled against twirl/engine.h into a shared
// object in a private temporary folder, or a shared object built from one, each loaded
// and drawn in a process of its own (lab/engine_process.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lab/engine_process.h"
#include "lab/panels.h"

// How the engines are built: the compiler's words ($CXX, which may carry words of its
// own, else c++) and the flags added to the lab's own (CXXFLAGS, then --cxxflags).
struct BuildSettings {
  std::vector<std::string> compiler = {"c++"};
  std::vector<std::string> flags;
};
// $CXX and $CXXFLAGS split into words, and extra (--cxxflags) after them.
BuildSettings build_settings(const std::string& extra);
// Words separated by blanks, as a shell splits a plain line without quotes.
std::vector<std::string> split_words(const std::string& line);

struct UserEngine {
  std::string file;      // as the user named it
  std::string name;      // as TWIRL_ENGINE names it; the file's name when it never loaded
  std::string label;     // the name, or "Name (file)" where two share it
  std::string flags;     // the words added to the lab's flags ("" for a built object)
  std::string built;     // how, in a word for panels and rows: "-O2 -mavx2", "as built"
  std::string object;    // the shared object the child loads
  bool rounded = false;  // counted against the mapping rounded to the nearest texel
  std::shared_ptr<EngineProcess> process;
  std::string fault;  // set when loading it was its fault (a constructor crashed)
};

// Compiles (a .cpp, .cc or .cxx file) and loads file in a child. A compile error has been
// shown as the compiler printed it; false with a one-line reason for any failure.
bool load_user_engine(const std::string& file, const BuildSettings& build, UserEngine& out, std::string& error);

// Labels for messages and panels: the name, with the file where another engine has the
// same name. False with the reason when one takes a built-in engine's name.
bool label_user_engines(std::vector<UserEngine>& engines, const std::vector<std::string>& built_in_names,
                        std::string& error);

// The disassembly of the engine's function (objdump, demangled), the innermost loop
// marked; false with the reason.
bool engine_disassembly(const UserEngine& u, std::string& text, std::string& error);

// Where twirl/engine.h is: beside the installed program (PREFIX/include), else in the
// source tree the program was built from. "" when neither holds it.
std::string engine_header_folder();
// A file the lab installs in PREFIX/share/pixtwirl (or keeps in its source folder); "".
std::string lab_data_file(const std::string& name);

// Its panel.
LabEngine lab_engine_of(const UserEngine& u);
