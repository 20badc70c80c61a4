#include "platform/machine.h"

#include "platform/host/host.h"
#include "platform/program_end.h"

// A Ctrl-C in the first milliseconds is a break like any other: the signals are
// set up before the static initialisers of this program run.
[[gnu::constructor(101)]] static void signals_first() { program_end::install_signals(); }

void machine_start() {
  program_end::install_signals();
  host::boot();
}
