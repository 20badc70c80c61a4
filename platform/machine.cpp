#include "platform/machine.h"

#include "platform/host/host.h"

void machine_start() { host::boot(); }
