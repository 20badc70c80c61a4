#include "platform/native/display.h"

namespace host {
namespace {

// Keeps no picture: the frame buffer, the DAC and the captures are all there is.
class NoneDisplay final : public Display {
 public:
  bool open() override { return true; }
  void close() override {}
  void show(const std::uint8_t*, const std::uint8_t (*)[3]) override {}
};

}  // namespace

std::unique_ptr<Display> open_none_display() { return open_display_of<NoneDisplay>(); }

}  // namespace host
