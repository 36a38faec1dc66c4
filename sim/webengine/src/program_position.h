// The page program's position lines: a geolocation tracker of the host
// (its entry) with a listener whose calls are logged, as a page that asks
// for the device's position has.
//
//   position [ACCURACY TIMEOUT MAXAGE]   a tracker ("program position
//                              tracker" or "... refused"); its listener
//                              logs "program position A B C D E F",
//                              "program position error TEXT" and "program
//                              position permission N"
//   position-ask "TEXT"        the page asks the reader (page-client slot 45)
//   position-cancel            ... and takes the question back (slot 46)
//   position-suspend | position-resume
//   position-wait N            the program waits until N positions of the
//                              tracker came
//   position-stop              the tracker destroyed
//
// Every logged line also goes to the host's log (level 0).
#pragma once

#include <string>
#include <vector>

#include "platform/GeoTracker.h"
#include "program.h"

namespace sim::webengine {

class PositionLines final : public Aurel::Platform::GeoTrackerListener {
 public:
  explicit PositionLines(EnginePage* page) : page_(page) {}
  ~PositionLines();
  PositionLines(const PositionLines&) = delete;
  PositionLines& operator=(const PositionLines&) = delete;

  // Runs a line of this set; false for a verb of another.
  bool run(const std::vector<Word>& words);
  // The program waits for positions.
  bool waiting() const { return waitFor_ > positions_; }

  void position(double a, double b, double c, double d, double e, double f) override;
  void error(const char* message) override;
  void permission(uint8_t answer) override;

 private:
  EnginePage* page_;
  Aurel::Platform::GeoTracker* tracker_ = nullptr;
  int positions_ = 0;
  int waitFor_ = 0;
};

}  // namespace sim::webengine
