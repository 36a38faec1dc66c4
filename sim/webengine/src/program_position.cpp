// The page program's position lines.
#include "program_position.h"

#include <cstdio>
#include <cstdlib>

#include "program_platform.h"

namespace sim::webengine {
namespace {
// Base 0 lets a word be decimal, 0x hex or octal with a leading 0, so "010" gives 8; a word that
// is no number gives 0, as only a missing one takes `otherwise`.
int32_t number(const std::vector<Word>& w, size_t i, int32_t otherwise) {
  return i < w.size() ? int32_t(std::strtol(w[i].text.c_str(), nullptr, 0)) : otherwise;
}
}  // namespace

// The tracker was created with this object as its listener, so it is destroyed along with it.
PositionLines::~PositionLines() {
  if (tracker_) tracker_->destroy();
}

bool PositionLines::run(const std::vector<Word>& w) {
  const std::string verb = w.empty() ? std::string() : w[0].text;
  const Aurel::WebKit::HostEntryTable* h = host();
  WebPageClient* c = clientOf(page_);
  if (verb == "position") {
    if (tracker_) tracker_->destroy();
    // Without a host table or a page client there is no tracker, and the line logs a refusal.
    tracker_ = h && c ? h->geoTrackerCreate(this, c->playerId(), number(w, 1, 1), number(w, 2, 10000),
                                            number(w, 3, 0))
                      : nullptr;
    say(tracker_ ? "program position tracker" : "program position refused");
    positions_ = waitFor_ = 0;  // a wait counts the new tracker's positions
    return true;
  }
  if (verb == "position-ask") {
    if (c) c->requestGeolocationPermission(tracker_, w.size() > 1 ? w[1].text.c_str() : "");
    return true;
  }
  if (verb == "position-cancel") {
    if (c) c->cancelGeolocationPermission(tracker_);
    return true;
  }
  if (verb == "position-suspend" || verb == "position-resume") {
    if (tracker_ && verb == "position-suspend") tracker_->suspend();
    else if (tracker_) tracker_->resume();
    return true;
  }
  if (verb == "position-wait") {
    // The count runs from the tracker's creation, not from this line: after two positions,
    // "position-wait 3" waits for one more and "position-wait 2" for none.
    waitFor_ = number(w, 1, 1);
    return true;
  }
  if (verb == "position-stop") {
    if (tracker_) tracker_->destroy();
    // Cleared so that neither the destructor nor a later line destroys it again.
    tracker_ = nullptr;
    say("program position stopped");
    return true;
  }
  return false;
}

void PositionLines::position(double a, double b, double c, double d, double e, double f) {
  ++positions_;
  char line[160];
  // %g keeps six significant digits, so 12.3456789 is logged as 12.3457.
  std::snprintf(line, sizeof line, "program position %g %g %g %g %g %g", a, b, c, d, e, f);
  say(line);
}

// Errors leave the count alone, so a wait goes on.
void PositionLines::error(const char* message) { say(std::string("program position error ") + (message ? message : "")); }

void PositionLines::permission(uint8_t answer) { say("program position permission " + std::to_string(answer)); }

}  // namespace sim::webengine
