// Putting the system on the VGA screen and taking it off again.
#pragma once

void mode_graphics();   // 320x200x256 (13h), square pixels
void mode_text();       // 80x25 colour text (3)
void clearcomposite();  // composite all 0, once at start-up
void copycomposite();   // composite to the frame buffer, whole
