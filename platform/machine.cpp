#include "platform/machine.h"

#include "platform/host/host.h"
#include "platform/program_end.h"

// A Ctrl-C in the first milliseconds is a break like any other: the signals are
// set up before the initialisers of any library, or of the program, run.
static void signals_first(int, char**, char**) { program_end::install_signals(); }
[[gnu::section(".preinit_array"), gnu::used]] static void (*const signals_first_entry)(int, char**,
                                                                                       char**) = signals_first;

void machine_start() {
  program_end::install_signals();
  host::boot();
}

void machine_status(const char* engine, const char* filter) { host::status(engine, filter); }
