#include "platform/ports.h"

#include <atomic>
#include <mutex>

#include "platform/internal.h"

namespace {
std::atomic<bool> logging{false};
std::mutex log_lock;
std::vector<PortWrite> log;
}  // namespace

void outp(std::uint16_t port, std::uint8_t value) {
  if (logging.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> guard(log_lock);
    log.push_back({port, value});
  }
  if (port >= 0x3C0 && port <= 0x3DF) machine::vga_port_write(port, value);
  else if (port >= 0x40 && port <= 0x43) machine::pit_port_write(port, value);
  else if (port == 0x20 || port == 0x21) machine::pic_port_write(port, value);
}

std::uint8_t inp(std::uint16_t port) {
  if (port >= 0x3C0 && port <= 0x3DF) return machine::vga_port_read(port);
  if (port == 0x20 || port == 0x21) return machine::pic_port_read(port);
  return 0xFF;
}

void port_log_start() {
  std::lock_guard<std::mutex> guard(log_lock);
  log.clear();
  logging.store(true);
}

std::vector<PortWrite> port_log_take() {
  std::lock_guard<std::mutex> guard(log_lock);
  logging.store(false);
  return std::move(log);
}
