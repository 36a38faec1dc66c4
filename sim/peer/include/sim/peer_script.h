// The codes through which tests and the demo drive the peer program, and
// its answers. They are the simulation's own, outside every code range of
// the page, data and DOM bridges.
// Test equipment, shared by the peer program and the tests that drive it.
#pragma once

#include <cstdint>

namespace sim::peer::script {

// Host -> peer.
constexpr uint16_t kControl = 0x7E00;           // message: i32 command, arguments
constexpr uint16_t kEchoRequest = 0x7E10;       // request: the reply repeats the payload
constexpr uint16_t kEchoAfterMessage = 0x7E11;  // request: message kBetween first, then the echo
constexpr uint16_t kNestedRequest = 0x7E13;     // request: peer asks kNestedAsk first, replies with its answer
constexpr uint16_t kCollidingRequest = 0x7E15;  // request: peer sends a request with the same id first
constexpr uint16_t kSinkRequest = 0x7E16;      // request: the reply is empty
constexpr uint16_t kSinkMessage = 0x7E17;      // message: dropped
constexpr uint16_t kEchoMessage = 0x7E20;       // message: echoed as kEchoed

// Peer -> host.
constexpr uint16_t kBetween = 0x7E12;     // message: str8 "between"
constexpr uint16_t kNestedAsk = 0x7E14;   // request
constexpr uint16_t kEchoed = 0x7E21;      // message: the payload of kEchoMessage
constexpr uint16_t kStream = 0x7E30;      // message: i32 sequence, then pattern bytes
constexpr uint16_t kPeerAsks = 0x7E40;    // request: pattern bytes
constexpr uint16_t kPeerGotReply = 0x7E41;  // message: i32 reply length, u32 checksum
constexpr uint16_t kCollision = 0x7E15;   // request carrying the host's identifier

// Commands of kControl.
enum Command : int32_t {
  kSendMessages = 1,   // i32 count, i32 size: kStream messages
  kAsk = 2,            // i32 size: kPeerAsks, then kPeerGotReply
  kDieMidPayload = 3,  // i32 size: a large message cut off half way, then the peer exits
  kClose = 4,          // SYSTEM CLOSED, then the connection closes
  kHangUp = 5,         // the connection closes without a word
  kLogLevel = 6,       // i32 level: SYSTEM LOG_LEVEL
};

// Demo round.
constexpr uint16_t kPingMessage = 0x7F01;   // both ways: str8 text
constexpr uint16_t kPingRequest = 0x7F02;   // both ways: str8 text; reply str8 text

// Byte i of a pattern payload.
inline uint8_t pattern(uint32_t i) { return uint8_t((i * 131u + 7u) >> 3); }
inline uint32_t checksum(const uint8_t* p, uint32_t n) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

}  // namespace sim::peer::script
