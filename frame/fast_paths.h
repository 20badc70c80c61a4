// The faster forms of the engines and filters, and how the one the loop runs is chosen.
//
// The plain forms (FastRotateScale, bilinear_reference ...) define every byte. Beside them
// stand forms that reach the same bytes by other means: for the engines, AVX2 code that forms
// eight pixels' coordinates a step and fetches their texels with plain loads, byte shuffles
// or gathers, and for the per-pixel engines also plain C++ that every processor runs (exact
// sums in doubles or 64-bit integers); for the filters a restructured scalar pass (the
// portable form) and, with AVX2, sixteen rows run side by side as a wavefront. The choice is
// made once, at start-up, from the processor;
// TWIRL_NO_SIMD set to anything but "" or "0" keeps the AVX2 forms out, so a comparison
// on one machine needs no second one.
#pragma once

#include <cstdint>

#include "frame/engines.h"

// The decision itself, apart from the machine it is made on: AVX2 is used only when the
// processor has it and TWIRL_NO_SIMD (no_simd, null when unset) does not refuse it.
bool simd_wanted(bool cpu_has_avx2, const char* no_simd);

// True while the dispatched engines and filters take their AVX2 forms.
bool simd_paths_active();

// true: from now on every dispatched engine and filter takes the form it would take on a
// processor without AVX2; false: back to what the processor offers. For tests and
// benchmarks that compare the forms in one process.
void force_portable_paths(bool force);

// The form a dispatched call takes now, for reports and tests, as the engine's entry says:
// "avx2" (or "wasm simd" in a WebAssembly SIMD build), "reference", and for the per-pixel engines "avx2 aligned" and "portable aligned"
// (views near the picture's axes, the quarter turns among them), "avx2 pairs" (sums carried
// in pairs of doubles), "portable" (in doubles) and "portable integer" (in 64-bit integers).
// An engine's form can depend on the view: the 16.16 engines draw views past |scale| 230 in
// the plain form, the per-pixel engines views whose sums even the extended form cannot hold
// exactly. An entry without a form function (an engine of the user's own) is always
// "reference".
const char* engine_form(const EngineEntry& engine, float scale, float angle);
const char* filter_form();

// FastRotateScale's 16.16 stepping over a window of the given width from column 60 (twirlite's
// engine: 201, with steps of its own), in the form this build and processor take for it:
// false, with nothing drawn, where that is the plain stepping, which the caller then runs.
bool draw_stepped_fast(std::int32_t sinas, std::int32_t cosas, std::int32_t xc, std::int32_t yc, int columns);
const char* stepped_form();
