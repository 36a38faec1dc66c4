// The page program's lines over the platform the host offers the engine
// (its entries): loads whose events are logged, the shared timer, buffers
// and every operation on them, and the screen surface with OpenVG.
//
//   load NAME [method M] [header N V]... [data "TEXT"] [file "PATH"] [kind-one]
//             [target T] [save]
//                           a stream for NAME (against the page's URL; target
//                           type T, 0 by default, 1 and 2 may be feeds); its
//                           events are logged ("program load NAME status
//                           200 OK", "... header N: V", "... event", "...
//                           done BYTES crc32 XXXXXXXX"); with save the body
//                           goes to a temporary file of the handset ("...
//                           saved BYTES to PATH")
//   load-wait NAME          the program waits until NAME's load is done
//   load-cancel NAME        cancels it ("... cancelled after BYTES")
//   timer SECONDS [LINE [; LINE]...]
//                           the shared timer; its firing is logged
//                           ("program timer fired N") and runs the lines
//   timer-stop
//   buffer NAME W H TYPE    a buffer of the shared graphics heap (type 0 or
//                           1 RGB565, 2 a 4-bit mask)
//   buffer-clear NAME | buffer-fill NAME X Y W H R G B
//   buffer-copy DST X Y SRC SX SY W H
//   buffer-stretch DST X Y W H SRC SX SY SW SH
//   buffer-disc NAME        fills a mask buffer with a disc (15 inside)
//   buffer-blend DST X Y MASK MX MY W H
//   buffer-screen NAME X Y SX SY W H     a region of the screen surface
//   buffer-show NAME X Y    the buffer into the page's canvas (slot 27)
//   buffer-pixel NAME X Y   logs a pixel ("program pixel NAME X Y 0xVVVV")
//   screen                  the screen surface, current with a context of
//                           the page's own
//   screen-fill X Y W H R G B A          OpenVG clears a rectangle of it
//   screen-end              the surface released and destroyed
//
// The position lines are program_position.h's. Every logged line also goes
// to the host's log (level 0), where the end-to-end tests and the demo read
// it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "program.h"

namespace sim::webengine {

class PositionLines;

// A line of the program's own log, also in the host's.
void say(const std::string& line);

class PlatformLines {
 public:
  // `run` runs a program line (the timer's).
  PlatformLines(EnginePage* page, std::function<void(const std::string&)> run);
  ~PlatformLines();
  PlatformLines(const PlatformLines&) = delete;
  PlatformLines& operator=(const PlatformLines&) = delete;

  // Runs a line of this set; false for a verb of another.
  bool run(const std::vector<Word>& words);
  // The program waits for a load.
  bool waiting() const;
  bool ready() const;
  void endWait();

  class TracedLoad;

 private:
  struct Buffer;
  Buffer* buffer(const std::string& name);
  void fired();
  static void timerFired();

  EnginePage* page_;
  std::function<void(const std::string&)> runLine_;
  std::map<std::string, std::unique_ptr<TracedLoad>> loads_;
  std::map<std::string, std::unique_ptr<Buffer>> buffers_;
  std::string waitFor_;
  std::vector<std::string> timerLines_;
  int timerFirings_ = 0;
  void* context_ = nullptr;  // the page's EGL context on the screen surface
  std::unique_ptr<PositionLines> positions_;
};

}  // namespace sim::webengine
