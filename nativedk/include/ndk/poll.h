// Poll records and event bits.
// Shared by the root task's poll service, the simulated drivers and the host's
// bridges.
#pragma once
#include <cstdint>

namespace ndk {

struct pollfd {
  int fd;
  int16_t events;
  int16_t revents;
};
static_assert(sizeof(pollfd) == 8);

constexpr int16_t NDK_POLLIN = 1;
constexpr int16_t NDK_POLLPRI = 2;
constexpr int16_t NDK_POLLOUT = 4;
constexpr int16_t NDK_POLLERR = 8;
constexpr int16_t NDK_POLLHUP = 0x10;
constexpr int16_t NDK_POLLNVAL = 0x20;

}  // namespace ndk
