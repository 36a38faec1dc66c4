// Poll records and event bits.
#pragma once
#include <cstdint>

namespace ndk {

struct pollfd {
    int fd;
    int16_t events;
    int16_t revents;
};
static_assert(sizeof(pollfd) == 8);

constexpr int16_t POLLIN = 1;
constexpr int16_t POLLPRI = 2;
constexpr int16_t POLLOUT = 4;
constexpr int16_t POLLERR = 8;
constexpr int16_t POLLHUP = 0x10;
constexpr int16_t POLLNVAL = 0x20;

}  // namespace ndk
