// Loaded into a program ahead of everything else (LD_PRELOAD): its initialiser
// sends the program a Ctrl-C while its libraries are still being set up, as a
// user pressing Ctrl-C the moment the program starts may.
#include <signal.h>

__attribute__((constructor)) static void break_at_load() { raise(SIGINT); }
