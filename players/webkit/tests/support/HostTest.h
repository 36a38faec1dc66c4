// The host side of the page and data bridges in a test: both bridges (not
// connected unless a test connects them to the peer program), the engine
// stand-in bound, its test hooks (the oracle of what the Players ask of the
// engine), the messages the senders post (captured instead of sent while
// capture is on), and payloads written in the scenarios' notation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/DataList.h"
#include "sim/peer_codec.h"
#include "sim/webengine_hooks.h"
#include "webkit/AurelBridge.h"
#include "webkit/Player.h"

namespace host_test {

namespace msg = Aurel::Bridge::Messages;

// A message a sender posted.
struct Sent {
  uint16_t code;
  std::vector<uint8_t> payload;
  // Its fields by the table, as "name=value ..." (sim::peer::show).
  std::string fields() const;
  // Its code and fields: "0x20c peerPageId=7 ...".
  std::string line() const;
};

// The engine stand-in's hooks (loaded and bound once per program).
const sim::webengine::TestHooks& engine();
// The stand-in's log lines since the last take.
std::vector<std::string> engineLog();

// Bytes of the fields of `row` written as the scenarios write them
// ("playerId=1 url=\"x\" + i32:0"); the test fails on a bad text.
std::vector<uint8_t> payload(const msg::Row& row, const std::string& fields,
                             const sim::peer::Vars& vars = {});

// Blocks of the host's operator new still live (counted while counting is
// on, on every thread).
void countAllocations(bool on);
long liveAllocations();

// Destroys every Player: disposed, then, for those a busy page or a wait
// kept, the timer passes that end them (bounded).
void destroyPlayers();
// The Players alive.
size_t playerCount();

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Dispatches a message / request of a row of channel 5 (7) built from
  // `fields`; a request's reply comes back as "name=value ...".
  void message(uint16_t code, const std::string& fields, int channel = 5);
  std::string request(uint16_t code, const std::string& fields);
  // The same from raw bytes.
  void messageBytes(uint16_t code, const std::vector<uint8_t>& bytes, int channel = 5);

  // The messages the senders posted since the last take, and their lines.
  std::vector<Sent> takeSent();
  std::vector<std::string> sentLines();

  // A Player of a 480 x 360 page (its page with or without a settings
  // object); the engine's log and the captured messages are cleared.
  Aurel::Runtime::Player* newPlayer(int32_t peerPageId = 7, const char* name = "news",
                                    bool settings = true);

  std::unique_ptr<Aurel::Bridge::AurelBridge> page_;
  std::unique_ptr<Aurel::Bridge::AurelDataBridge> data_;
  std::vector<Sent> sent_;
  sim::peer::Vars vars_;  // $p: the last new Player's id
};

}  // namespace host_test
