// A whole number given as text from outside (a setting, an option): the one rule
// every setting and option of the programs, the lab and the converter keeps.
#pragma once

namespace text {

// Decimal digits only, at most max: no sign, no space on either side, nothing
// after. False, out untouched, for anything else (an empty text among it).
bool whole_number(const char* text, unsigned long long max, unsigned long long& out);

}  // namespace text
