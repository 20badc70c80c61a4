// What the stand-in DOS (dos.cpp) offers the other parts of the machine, and them
// alone: the programs and the hosts never clear the text screen or take the break
// this way. Nothing outside platform/ includes this but the tests.
#pragma once

#include <cstdint>

#include "platform/doors.h"

namespace machine {

// The empty text screen a mode set leaves: the terminal cleared, or on a transcript
// (standard output not a terminal) the line ended. No break is acted on here.
void clear_text_screen();

// The break raised (raise_break, doors.h) and not yet acted on; taking it clears it.
bool take_break();

// A break raised and not yet acted on is acted on now: the program's break routine runs
// (dos.cpp), as DOS and the BIOS do whenever the keyboard is looked at.
void act_on_break();

}  // namespace machine
