// A page's touch tracker: turns the touch reports of command 0x406 into
// the engine's touch events and, for single-finger input the engine does
// not take, into mouse events; cancels a sequence.
#pragma once

#include <cstdint>
#include <vector>

#include "webkit/EngineRecords.h"

namespace Aurel::Runtime {

class Player;

class TouchTracker {
 public:
  explicit TouchTracker(Player* player) : player_(player) {}

  // The two reported touches (types 0 press, 1 release, 2 move, 6 cancel;
  // others are not points) with the position pair: 1 when the engine or
  // the mouse fallback took them.
  int32_t onTouchEvent(int32_t type1, int32_t x1, int32_t y1, int32_t pairX, int32_t pairY,
                       int32_t type2, int32_t x2, int32_t y2);
  // An event of `type` (3 or 4) without points; the sequence ends. True
  // when the page was told.
  bool cancel(int32_t type);

  int32_t highestTouchId() const { return highest_; }
  const std::vector<int32_t>& pressedIds() const { return pressed_; }

 private:
  int32_t highest_ = -1;
  std::vector<int32_t> pressed_;
  Player* player_;
};

}  // namespace Aurel::Runtime
