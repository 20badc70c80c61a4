/*
 * Runs twirlite_main between machine start-up and exit with its code.
 */
#include "platform/dos.h"
#include "platform/machine.h"
#include "twirlite/console.h"
#include "twirlite/twirlite.h"

int main(int argc, char** argv) {
  machine_start();
  const int code = twirlite_main(argc, argv);
  // Rate-limited text may still be waiting here.
  console_flush();
  dos_exit(code);
}
