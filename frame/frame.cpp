/*
 * Holds the single definition of the shared buffer pointers, null until a driver sets them.
 */
#include "frame.h"

std::uint8_t* texture = nullptr;
std::uint8_t* composite = nullptr;
std::uint16_t* y320 = nullptr;
