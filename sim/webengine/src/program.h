// The page program: lines that a loaded document brings in its
// <script type="text/x-sim-program"> (or that a test hands over), run one
// line per step of the host's idle work. A line is a page-client slot by
// name with literal arguments, or one of the program's own verbs:
//
//   lock | unlock | clear                    canvas slots 32, 33, 34
//   fill X Y W H R G B                       slot 35
//   copy IMAGE X Y                           slot 27 with a PNG of the site
//   stretch IMAGE X Y W H                    slot 29
//   blend X Y W H                            slot 30: a 4-bit mask of a disc
//   dirty X Y W H                            slot 31
//   question "TEXT"                          slot 16; its answer is kept
//   if-yes LINE | if-no LINE                 LINE when the last answer was
//                                            yes / no
//   deliver                                  the host's queued deliveries
//                                            (each step of the page's work
//                                            delivers them first, too)
//   frame                                    a new main frame: its script
//                                            context, told as slot 10
//   script EXPRESSION                        its value (script) as slot 48
//   debugger 0x713 "A" "B" | 0x714 "A" "C" N | 0x715 "A" | 0x716
//   answer SLOT VALUE                        what the input slot (793, 729,
//                                            759, ...) answers from now on
//                                            (791 0: loads are not started)
//   on SLOT LINE                             LINE runs whenever the export
//                                            slot is called, before it
//                                            answers
//   load, timer, buffer, screen ...          the platform's lines
//                                            (program_platform.h)
//   SLOTNAME ARG...                          any page-client slot; texts in
//                                            quotes, "len" the length of
//                                            the text before, null
//
// An image is fetched through a stream of its own (relative names against
// the page's URL); the program waits for it. Lines starting with "#" and
// empty lines are skipped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/IStreamListener.h"
#include "standin.h"

namespace sim::webengine {

// A stream load: the page's document or one image.
class Load final : public Aurel::Platform::IStreamListener {
 public:
  Load(EnginePage* page, std::string url);
  ~Load();
  // Starts the stream: false (logged) when it could not be opened.
  bool start();
  void cancel();

  void notifyStatus(int32_t status, const char* message) override;
  void notifyEvent() override {}
  void notifyHeader(const char* name, const char* value) override;
  void notifyData(const uint8_t* data, int32_t length) override;
  void notifyDone() override;

  bool done() const { return done_; }
  int32_t status() const { return status_; }
  const std::string& url() const { return url_; }
  const std::string& bytes() const { return bytes_; }
  // Ends the stream (after done: its events are over).
  void close();

 private:
  EnginePage* page_;
  std::string url_;
  Aurel::Platform::IStream* stream_ = nullptr;
  int32_t status_ = 0;
  std::string bytes_;
  bool done_ = false;
};

// A decoded image in RGB565, in the engine's memory, with its buffer.
struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint16_t> pixels;
  Aurel::Platform::Graphics::Buffer* buffer = nullptr;
};

class PlatformLines;

// A name against the page's URL: one without a scheme replaces the last
// part of the page's path.
std::string resolve(const std::string& page, const std::string& name);

class Program {
 public:
  Program(EnginePage* page, const std::string& text, bool bracketed);
  ~Program();
  bool rule(unsigned slot, int64_t* value) const;
  // Runs the line of `on SLOT` when there is one.
  void hook(unsigned slot);
  // A line can run now.
  bool pending() const;
  void step();
  bool finished() const { return next_ >= lines_.size() && !fetch_; }

 private:
  void run(const std::string& line);
  Image* image(const std::string& name);
  void finishFetch();

  EnginePage* page_;
  std::vector<std::string> lines_;
  size_t next_ = 0;
  bool bracketed_;  // the page's activity bracket ends with the program
  std::map<unsigned, int64_t> rules_;
  std::map<unsigned, std::string> hooks_;
  std::map<std::string, std::unique_ptr<Image>> images_;
  std::unique_ptr<Load> fetch_;  // an image on its way
  std::string fetchName_;
  int32_t lastAnswer_ = 0;
  std::unique_ptr<PlatformLines> platform_;  // loads, timer, buffers, screen
};

// Words of a line: quoted texts (escapes \" \\ \n), the rest split at blanks.
struct Word {
  std::string text;
  bool quoted = false;
};
std::vector<Word> splitLine(const std::string& line);

// A new main frame of the page (its script context) told to its client.
void newFrame(EnginePage* page);

}  // namespace sim::webengine
