#include "platform/machine.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/program_end.h"

// Descriptors 0, 1 and 2 open whatever the parent left closed (`>&-`): a file the
// program opens takes the lowest free number, and a clip on descriptor 1 would get
// the readout written into it. /dev/null read-only stands in, so what is written to
// a closed standard output still fails, and is told at the end as any lost output.
static void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDONLY | O_NOCTTY);
    // The lowest free number is fd itself, the lower ones being open by now.
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

// A Ctrl-C in the first milliseconds is a break like any other: the signals are
// set up before the initialisers of any library, or of the program, run.
static void signals_first(int, char**, char**) {
  hold_standard_descriptors();
  program_end::install_signals();
}
[[gnu::section(".preinit_array"), gnu::used]] static void (*const signals_first_entry)(int, char**,
                                                                                       char**) = signals_first;

void machine_start() {
  hold_standard_descriptors();
  program_end::install_signals();
  host::boot();
}

void machine_status(const RunStatus& run) { host::status(run); }
