/*
 * Starts the machine, runs the prototyper and ends with its exit code.
 */
#include "pixtwirl/pixtwirl.h"
#include "platform/dos.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  machine_start();
  dos_exit(pixtwirl_main(argc, argv));
}
