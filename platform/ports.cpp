/*
 * Passes port reads and writes to the first attached device whose range holds the port, and
 * records writes while logging is on. log_lock guards the log only; the device list has no lock,
 * so attaching must be over before other threads use the bus.
 */
#include "platform/ports.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<bool> logging{false};
std::mutex log_lock;
std::vector<PortWrite> log;

struct Device {
  std::uint16_t first, last;
  PortWriter write;
  PortReader read;
};
// Made on first use: the devices attach from their files' static initialisers.
std::vector<Device>& devices() {
  static std::vector<Device> attached;
  return attached;
}

const Device* device_at(std::uint16_t port) {
  for (const Device& d : devices())
    if (port >= d.first && port <= d.last) return &d;
  return nullptr;
}
}  // namespace

bool port_attach(std::uint16_t first, std::uint16_t last, PortWriter write, PortReader read) {
  devices().push_back({first, last, write, read});
  // Constantly true, so a static initialiser can chain several attachments with &&.
  return true;
}

void outp(std::uint16_t port, std::uint8_t value) {
  if (logging.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> guard(log_lock);
    log.push_back({port, value});
  }
  // Called after log_lock is released, so a handler may itself call outp without deadlock.
  if (const Device* d = device_at(port); d && d->write) d->write(port, value);
}

std::uint8_t inp(std::uint16_t port) {
  const Device* d = device_at(port);
  return d && d->read ? d->read(port) : 0xFF;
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
