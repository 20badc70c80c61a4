/*
 * Widens the DAC's 256 colours into one flat table.
 */
#include "platform/host/colours.h"

#include "platform/pc_types.h"

namespace host {

bmp8::Colours shown_colours(const std::uint8_t (*dac)[3]) {
  bmp8::Colours c;
  // Colour 2 fills c[6] to c[8], in the DAC's own component order.
  for (int n = 0; n < 256; ++n)
    for (int k = 0; k < 3; ++k) c[3 * n + k] = dac_to_8bit(dac[n][k]);
  return c;
}

}  // namespace host
