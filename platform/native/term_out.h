// Output to the terminal on standard output that never holds the program up: a
// description of that terminal of the program's own, non-blocking, so a terminal
// that stops reading (a stalled pty, a paused connection) costs output it could
// not take, never a stuck loop or a stuck signal handler.
#pragma once

#include <atomic>
#include <cstddef>

namespace host {

// When standard output is a terminal: opens it, and makes standard output's
// stream write through it. False (and nothing changed) otherwise.
bool term_out_open();
bool term_out_active();

// Writes data whole unless the terminal takes nothing for budget_ms, or, with a
// budget of -1, until *give_up is set. False when some of it was dropped. One
// call's bytes are never split by another's.
bool term_out_write(const char* data, std::size_t size, int budget_ms, const std::atomic<bool>* give_up = nullptr);

// For a signal handler: no lock, at most budget_ms. The caller has set the
// give_up of the writes that may be going on (a display's drawing thread): they are
// let finish the write(2) they are in and start no other, and the sequence they
// left half-sent is cancelled first. With drop_unsent, what the terminal has not
// read yet is dropped first (a picture on a screen being left), so the lines fit
// at once however slowly the terminal reads.
void term_out_write_in_signal(const char* data, std::size_t size, int budget_ms, bool drop_unsent = false) noexcept;

}  // namespace host
