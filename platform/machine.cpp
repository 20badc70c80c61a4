#include "platform/machine.h"

#include "platform/host/host.h"
#include "platform/program_end.h"

void machine_start() {
  program_end::install_signals();
  host::boot();
}
