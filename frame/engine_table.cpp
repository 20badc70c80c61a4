// The constants the pipelined engines read from memory; the table itself is in
// engines.h, where its length is known to every user of it.
#include "frame/engines.h"

const float widthconst = 160.0f;
const float heightconst = 100.0f;
const std::int32_t fixedconst = 65536;
