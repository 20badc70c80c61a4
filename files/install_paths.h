// Where this program's companions are, as the running program finds them: in the
// build tree it was built in, or installed beside it (bin/ and share/ under one
// prefix, wherever --prefix put them). For the texts that tell a person what to type.
#pragma once

#include <string>

// The bundled test card; the path relative to the current folder where it lies
// below it, else absolute.
std::string testcard_path();

// A command word that runs the picture converter from the current folder:
// "twirlconvert" where that is what PATH finds, else the converter's path.
std::string converter_command();
