// "/dev/rootGraphics": an in-memory RGB565 display with a configurable LCD
// description, and the display processor's copy, convert and scaled-copy
// requests (the operations and records of ndk/rootgraphics.h).
// Test equipment: the root task's graphics layer runs over it; its tests read
// the display back.
//
// The hardware requests run in one of four modes: performed (result 1),
// declined (result 0, so the root task's software blitters do the work),
// refused (result 2) or failed calls (-1). Asynchronous requests are queued
// to a worker thread that performs them (in every mode but a failed call)
// and then posts the caller's semaphore through "/dev/Semaphore"; finish
// (21) waits until the queue is empty. A queued request answers `result` 0
// (the asynchronous forms return it: 0 or an error number). Every hardware
// request is recorded.
//
// The display's front buffer is the driver's own memory; save_display_png
// writes it as a PNG file, and the display is saved as "display.png" in the
// run folder when the process exits after the front buffer was handed out
// and something was drawn on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ndk/rootgraphics.h"

namespace sim::drivers {

void register_rootgraphics();

namespace rootgraphics {

enum class Mode { Perform, Decline, Refuse, FailCall };

struct Call {
  uint32_t op;
  uint32_t src, dst;            // addresses passed
  std::vector<uint8_t> record;  // the record as passed (its whole length)
};

// The LCD the driver describes (defaults: 240 x 320 RGB565, type 0x03,
// 37 200 x 49 600 microns, front-buffer format 197). Setting it makes a new,
// cleared front buffer.
struct Lcd {
  uint16_t type = ndk::ROWWISE_16BIT_COLOUR;
  uint16_t contrastRange = 64;
  uint16_t width = 240;
  uint16_t height = 320;
  uint16_t depth = 16;
  uint8_t systemFontHeight = 16;
  uint32_t widthInMicrons = 37200;
  uint32_t heightInMicrons = 49600;
  uint32_t frontBufferFormat = 197;
};

void set_mode(Mode mode);
Mode mode();
void set_lcd(const Lcd& lcd);
Lcd lcd();
// Display ids the driver answers: the primary display is id 0; other types
// and ids fail unless allowed here.
void set_primary_present(bool present);

// Delays every queued asynchronous request by this many milliseconds before
// it runs (to show that callers wait).
void set_async_delay_ms(int ms);

std::vector<Call> calls();
void clear_calls();
unsigned open_count();  // handles opened since registration

// The front buffer (width x height RGB565 pixels, rows top first).
uint16_t* front_buffer();
// Writes the display as an 8-bit RGB PNG. A relative path is taken in the
// run folder. False on a write failure.
bool save_display_png(const std::string& path);

}  // namespace rootgraphics
}  // namespace sim::drivers
