// The post-filters: three in-place smoothing passes over the engine window of composite,
// run after the engine has drawn a frame and before it is presented. Each reads and writes
// only columns 60..259 (hyperlinear_columns(199) also column 260), so the overlay in
// columns 0..47 is never smoothed.
#pragma once

// Pixel blended half-and-half with the mean of its four side neighbours.
void bilinear();
// Pixel blended half-and-half with the mean of all eight neighbours.
void trilinear();
// trilinear's value, written to the four diagonal neighbours instead of the pixel
// (the "ghosting" filter); 198 columns per row, as the full prototyper runs it.
void hyperlinear();

// hyperlinear over rows 1..198 and the given number of columns from column 61, the last
// one's diagonal stores reaching column 61 + columns. The compact prototyper, whose window
// is one column wider, runs it with 199. columns must lie in 0..199.
void hyperlinear_columns(int columns);

// The name of the filter that smoothing choice 2, 3 or 4 runs; nullptr for any
// other choice (1 is none).
const char* filter_name(int choice);

// The plain forms: one running position, every store straight into composite. They
// define the bytes; the functions above take the fastest form this processor has that
// writes the same ones (see frame/fast_paths.h).
void bilinear_reference();
void trilinear_reference();
void hyperlinear_reference();
void hyperlinear_columns_reference(int columns);
