// The faster forms of the engines and filters, and how the one the loop runs is chosen.
//
// The plain forms (FastRotateScale, bilinear_reference ...) define every byte. Beside them
// stand forms that reach the same bytes by other means: for the engines, AVX2 code that forms
// eight pixels' coordinates a step and fetches their texels with plain loads, byte shuffles
// or gathers, AVX-512 code that draws the 16.16 engines by 8x8 tiles whose texels come from
// a table of the picture's rows indexed by byte permutes, and for the per-pixel engines also
// plain C++ that every processor runs (exact sums in doubles or 64-bit integers); for the
// filters a restructured scalar pass (the portable form) and, with AVX2, sixteen rows run
// side by side as a wavefront, which AVX-512 runs with masked shifts at the rows' ends.
//
// The level of instructions the forms may use (frame/simd_level.h) is chosen once, at
// start-up, from the processor and TWIRL_SIMD (none, avx2, avx512 or wasm; a level the
// processor lacks is taken down to its best), so that the levels can be compared on one
// machine. TWIRL_NO_SIMD set to anything but "" or "0" is the older spelling of none. The
// programs stop at a TWIRL_SIMD that names no level (an empty one too), as at any bad setting.
// Which kernel each level draws with stands in its table (frame/kernels.h).
#pragma once

#include <cstdint>

#include "frame/engines.h"
#include "frame/simd_level.h"

// The decision itself, apart from the machine it is made on: the level TWIRL_SIMD (simd)
// asks for where the processor has it, else the processor's best; none where TWIRL_NO_SIMD
// (no_simd) refuses the vector forms. Null stands for a variable that is unset. A TWIRL_SIMD
// that names no level (the empty one too) sets *unknown (when given) and leaves the
// processor's best.
SimdLevel simd_level_wanted(SimdLevel processor, const char* simd, const char* no_simd, bool* unknown = nullptr);

// The best level this build and processor have, found once.
SimdLevel processor_simd_level();

// The level the dispatched engines and filters use now.
SimdLevel simd_level();

// True while the dispatched engines and filters take vector forms (any level but none).
bool simd_paths_active();

// From now on the dispatched engines and filters take the forms of the given level, or of
// the processor's best where it lacks that one; for tests and benchmarks that compare the
// levels in one process.
void force_simd_level(SimdLevel level);
// Back to the level chosen at start-up.
void restore_simd_level();

// true: the level none, as force_simd_level; false: back to the level chosen at start-up.
void force_portable_paths(bool force);

// true: wherever the AVX-512 form would draw a 16.16 engine's view by tiles, a portable
// rendering of the same tiles and tables draws it, at any level and on any processor, so
// the method is proved on machines without AVX-512 ("portable tiles"); the per-pixel
// engines likewise take their blocks' tables in plain C++ ("portable blocks"). For tests.
void force_portable_tiles(bool force);

// The form a dispatched call takes now, for reports and tests, as the engine's entry says:
// "avx512 tiles", "portable tiles", "avx2", "wasm simd",
// "reference", and for the per-pixel engines
// "avx512", "avx512 aligned", "avx2 aligned" and "portable aligned" (views near the picture's
// axes, the quarter turns among them), "avx512 pairs" and "avx2 pairs" (sums carried in pairs
// of doubles), "portable" (in doubles) and "portable integer" (in 64-bit integers), and with
// force_portable_tiles "portable blocks" and "portable aligned blocks" (the AVX-512 forms'
// blocks and tables in plain C++). An
// engine's form can depend on the view: the 16.16 engines draw views past |scale| 230 in the
// plain form and take tiles at scales up to about 1.5 (2.1 near the axes) and from 2.8 (the
// sparse tiles, most of whose window is outside), the per-pixel engines views whose
// sums even the extended form cannot hold exactly in the plain form. An entry without a form
// function (an engine of the user's own) is always "reference".
const char* engine_form(const EngineEntry& engine, float scale, float angle);
// The filters' form: "avx512", "avx2", "wasm simd" or "portable"; hyperlinear_columns'
// for a number of columns, "reference" where the plain form draws it.
const char* filter_form();
const char* hyperlinear_form(int columns);

// A 16.16 window drawn from its steps, for twirlite's engine, which steps the same sums over
// columns 60 .. 60 + columns - 1 (columns 200 or 201) of rows 0..199: pixel (row i, column j)
// reads the texel at the upper halves of xc + i sinas + j cosas and yc + i cosas - j sinas,
// read unsigned, where both are inside the picture, else 0. Returns the form that drew it,
// or null, with nothing drawn, where only the plain stepping may (a sum of the window leaves
// the signed 32-bit range, or the level is none). The WebAssembly SIMD form follows the 32-bit
// sums as they wrap, and takes every view.
const char* draw_fixed_window(std::int32_t sinas, std::int32_t cosas, std::int32_t xc, std::int32_t yc, int columns);
// The form draw_fixed_window takes for those values, "reference" where it draws nothing.
const char* fixed_window_form(std::int32_t sinas, std::int32_t cosas, std::int32_t xc, std::int32_t yc, int columns);
