// TWIRLITE's picture loader.
#pragma once

// Brings the BMP's 256 colours into the DAC and its pixels into texture, top row
// first, reading at the fixed offsets of the 320x200 layout. False, with nothing
// changed, when the file cannot be opened. Its two temporary blocks come from the
// heap (203 when they cannot); a failed seek, read or close ends the program
// through the run-time error stop with the DOS error's number.
bool LoadBitmap(const char* name);
