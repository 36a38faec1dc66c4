// Scenarios: what the peer program does on its bridges, one line at a
// time, by the names of the message table's rows.
//
//   # a comment
//   channel 5                     the bridge of the following lines (5 or 7)
//   send ROW f=v ... [+ k:v ...]  a message; a self-reading row's rest
//                                 follows "+" as typed values (i32:1, u8:2,
//                                 i16:3, i64:4, f64:1.5, str8:"a", str16:"b")
//   request ROW f=v ...           a request; waits for its reply
//   reply f=v ...                 checks fields of the last reply (f=?x keeps
//                                 the value as $x)
//   no-reply within MS            no reply at all arrives within MS
//   dom I.member[=] TARGET ARG ...  a DOM member request by the DOM table's
//                                 row (with "=" a setter); its reply's fields
//                                 are exception, then code or result (and
//                                 type for an object), checked with "reply"
//   expect ROW f=v ... [within MS]  waits for the host's message ROW whose
//                                 fields match; f=?x keeps the value as $x
//   none ROW within MS            no message ROW arrives within MS
//   on ROW answer ROW2 f=v ...    from now on, whenever the host sends ROW,
//                                 the reader answers with message ROW2; a
//                                 value $f is the question's field f
//   on ROW reply f=v ...          from now on, the host's request ROW is
//                                 replied at once by the reader
//   on ROW hold                   the host's request ROW is never replied
//   on ROW post-oom               posts the host's out-of-memory semaphore
//                                 named by the message's identifier
//   close | hangup                ends the bridge with CLOSED / silently
//   log-level N                   sends the bridge log level
//   wait-closed [within MS]       waits until the host has closed the bridge
//   serve [FOLDER]                from now on the host's network requests
//                                 (0xf00, 0xf01) are answered on channel 7
//                                 from FOLDER (the options' site by default)
//   canvas-png FILE               from now on each dirty rectangle (0x20c)
//                                 saves its page's canvas as FILE (in the
//                                 run folder unless absolute)
//   canvas-pixel PAGE X Y RRGGBB  the page's canvas holds that colour there
//                                 (RGB565 of it)
//
// ROW is a row's name or its code (0x1003). Values: integers, reals,
// "texts" (escapes \n \" \\ \xNN \uXXXX), null, hex:0a0b (bytes), lists
// [a, b]. The host's requests without a rule are replied with zeros.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/peer.h"

namespace sim::peer {

struct ScenarioOptions {
  bool trace = false;
  std::string run_folder;      // where relative files go
  std::string site;            // the folder `serve` serves by default
  int process = 0;             // the host's process number (semaphore names)
  int wait_ms = 10000;         // how long expect and request wait by default
};

class Scenario {
 public:
  Scenario();
  ~Scenario();
  // False with a message naming the line when the text cannot be read.
  bool parse(const std::string& text, std::string* error);
  // Serves the connections (their readers answer the host's requests and
  // questions) and runs the lines in order; true when every line passed.
  // The connections stay served until finish().
  bool run(const std::vector<Connection*>& connections, const ScenarioOptions& options);
  // Waits (at most ms) until the host has closed every connection, then
  // stops the readers.
  void finish(int ms);
  const std::string& failure() const { return failure_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::string failure_;
};

// The demo's lines: storage paths, the online state, the page "news" of
// 480 x 360 with settings (feed filtering on) and display, a load of the
// site's news page (boxes, an image, a confirm answered yes) whose canvas
// is saved as page.png, the page's position request answered with two
// positions, and its disposal.
const char* demoScenario();

}  // namespace sim::peer
