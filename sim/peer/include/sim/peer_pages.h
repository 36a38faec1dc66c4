// The peer's side of the host's pages: the pages the host made (their
// player ids, canvas headers and the canvas semaphore of the 0x200 reply),
// the host's shared graphics heap mapped to read their canvases, network
// requests (0xf00, 0xf01) served from a folder as data-bridge messages, and
// canvases saved as PNG files.
// Test equipment, for the demo and the end-to-end tests.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim::peer {

// A canvas as read: RGB565 rows of `width` pixels.
struct Canvas {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint16_t> pixels;
};

// One data-bridge message of a served response.
struct StreamMessage {
  uint16_t code;
  std::vector<uint8_t> payload;
  std::string what;  // for the trace
};

class Pages {
 public:
  // The host's process number (the heap's key) and the run folder (for
  // relative file names).
  void configure(int process, const std::string& runFolder);

  // A page the host made: what the 0x200 reply carried.
  void created(int32_t peerPageId, int32_t playerId, int32_t canvasOffset,
               const std::string& semaphore);
  int32_t playerIdOf(int32_t peerPageId) const;

  // The canvas of a page, read under the canvas semaphore (waits at most
  // `ms` for it); false with a reason.
  bool readCanvas(int32_t peerPageId, Canvas* out, std::string* error, int ms = 5000);

  // The folder 0xf00 and 0xf01 are served from ("": none).
  void serveFrom(const std::string& folder);
  bool serving() const;
  // How responses are cut: the body's bytes per 0x102 (4096 by default),
  // and whether a 0x104 follows the headers.
  struct ServeOptions {
    size_t chunk = 4096;
    bool event = false;
  };
  void setServeOptions(const ServeOptions& options);
  // The messages that answer a request's payload (0xf00 / 0xf01): status,
  // Content-Type and the lines "Name: value" of the file's FILE.headers
  // beside it (in one 0x101; a line without a colon is a text alone), the optional 0x104, the body in chunks and
  // the end; 404 for a file not in the folder (or a path that would leave
  // it).
  std::vector<StreamMessage> serve(const std::vector<uint8_t>& request);

  // The file each dirty rectangle (0x20c) saves the page's canvas to ("":
  // none); relative to the run folder.
  void saveCanvasTo(const std::string& file);
  const std::string& canvasFile() const { return canvasFile_; }
  std::string inRunFolder(const std::string& file) const;

 private:
  struct Page {
    int32_t playerId = 0;
    int32_t canvasOffset = 0;
    std::string semaphore;
  };
  bool mapHeap(std::string* error);

  mutable std::mutex lock_;
  int process_ = 0;
  std::string runFolder_;
  std::map<int32_t, Page> pages_;
  std::string site_;
  ServeOptions serveOptions_;
  std::string canvasFile_;
  uint8_t* heap_ = nullptr;
  size_t heapSize_ = 0;
};

// Writes RGB565 pixels as an 8-bit RGB PNG (libpng); false on failure.
bool writePng(const std::string& path, const Canvas& canvas);
// Reads a PNG into RGB565 pixels (tests); false on failure.
bool readPng(const std::string& path, Canvas* out);

}  // namespace sim::peer
