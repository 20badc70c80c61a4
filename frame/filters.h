// The post-filters: three in-place smoothing passes over the engine window of composite,
// run after the engine has drawn a frame and before it is presented. Each reads and writes
// only columns 60..259 (hyperlinear_columns(199) also column 260), so the overlay in
// columns 0..47 is never smoothed.
#pragma once

#include <iterator>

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

// The plain forms: one running position, every store straight into composite. They
// define the bytes; the functions above take the fastest form this processor has that
// writes the same ones (see frame/fast_paths.h).
void bilinear_reference();
void trilinear_reference();
void hyperlinear_reference();
void hyperlinear_columns_reference(int columns);

// hyperlinear over the compact prototyper's window, one column wider: columns 199.
void hyperlinear_compact();
void hyperlinear_compact_reference();

using FilterFunction = void (*)();

struct FilterEntry {
  const char* name;
  char key;                  // the selecting key of every program (1 and others: none)
  FilterFunction run;        // what the loops call
  FilterFunction reference;  // the plain form; run must write exactly its bytes
  FilterFunction compact;    // the same over the compact prototyper's window (twirlite's)
  FilterFunction compact_reference;
  // How much longer a pass of the default engine takes with the filter than without, as
  // bench/results.md measured it ("Whole loop passes", pixtwirl N: 35.8, 36.4 and 36.9 us
  // against 24.2 us): the pace's figure until a program has measured its own.
  double pass_cost;
};

// The one list of the filters that the programs' keys, the lab, the benchmarks and the tests
// walk; a row added here is selectable by its key, measured and compared with no other change.
inline constexpr FilterEntry filter_table[] = {
    {"bilinear", '2', bilinear, bilinear_reference, bilinear, bilinear_reference, 1.48},
    {"trilinear", '3', trilinear, trilinear_reference, trilinear, trilinear_reference, 1.50},
    {"hyperlinear", '4', hyperlinear, hyperlinear_reference, hyperlinear_compact, hyperlinear_compact_reference, 1.52},
};
inline constexpr int filter_count = static_cast<int>(std::size(filter_table));

// A row of filter_table, or this for none.
inline constexpr int no_filter = -1;

// The row whose key this is, no_filter for any other key.
int filter_for_key(int key);
// The row's name; nullptr for no_filter.
const char* filter_name(int filter);
// The row's filter, over the compact window where compact; nothing for no_filter.
void run_filter(int filter, bool compact = false);
