// TWIRLITE's own heap: one fixed block taken at start-up, out of which texture,
// composite and the loader's two temporary blocks are carved.
#pragma once

#include <cstddef>

// What the program asks for when it is loaded: 192 KB.
constexpr std::size_t heap_bytes = 196608;

// Takes the heap of the given size. Once per run in the program; a test may
// start it again, which drops every block of the old one.
void heap_start(std::size_t bytes);

// A block of exactly bytes bytes. When no free stretch is long enough the
// program ends through the run-time error stop with 203.
void* heap_allocate(std::size_t bytes);
void heap_free(void* block);

// The longest free stretch, in bytes: what the memory checks compare with 64,000.
std::size_t heap_largest_free();
