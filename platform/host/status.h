// The status the programs do not draw: which program, engine, filter and pace run,
// shown in the window's title and the terminal's. One call makes the text, for
// every host that has a title to put it in.
#pragma once

#include <string>

#include "platform/host/pace.h"

namespace host {

// "pixtwirl · ENGINE · FILTER · paced as a 486 (Ctrl+F12)", the names as the program gives them.
// No engine yet (the program has not begun its loop): the program's name alone.
// Control characters in the names are left out.
std::string status_title(const char* program, const char* engine, const char* filter, Pace pace);

// The terminal's title escape (OSC 2) for the title; the first one asks the
// terminal to keep the title it had (xterm's title stack), to be put back by
// terminal_title_end.
std::string terminal_title_sequence(const std::string& title, bool first);
// The title cleared, and the one kept before the first put back where the
// terminal keeps one.
const char* terminal_title_end();

}  // namespace host
