// The peer's pages: canvases in the host's shared graphics heap, requests
// served from a folder, PNG files.
#include "sim/peer_pages.h"

#include <fcntl.h>
#include <png.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "sim/peer.h"
#include "sim/semaphore_driver.h"
#include "sim/shmem_driver.h"

namespace sim::peer {
namespace {

// Lowest byte first. The cast to unsigned makes a negative number shift as its plain bit pattern,
// so -2 goes out as FE FF FF FF.
void put32(std::vector<uint8_t>& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
// A byte of 1, the length in bytes, then the bytes with no terminator. An empty text still takes
// five bytes.
void putText(std::vector<uint8_t>& b, const std::string& s) {
  b.push_back(1);
  put32(b, int32_t(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// Goes by the ending alone and minds case, so "a.PNG" is sent as application/octet-stream.
const char* mediaType(const std::string& path) {
  auto ends = [&](const char* s) {
    const size_t n = std::strlen(s);
    return path.size() >= n && path.compare(path.size() - n, n, s) == 0;
  };
  if (ends(".html") || ends(".htm")) return "text/html";
  if (ends(".png")) return "image/png";
  if (ends(".txt")) return "text/plain";
  return "application/octet-stream";
}

// The path of a URL below the folder, or "" when it would leave it.
std::string localPath(const std::string& url) {
  std::string path = url;
  const size_t scheme = path.find("://");
  if (scheme != std::string::npos) {
    const size_t slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? "" : path.substr(slash + 1);
  }
  // The query goes before the parts are checked, so only the path proper is judged:
  // "/a/b.html?x=1" becomes "a/b.html".
  const size_t query = path.find_first_of("?#");
  if (query != std::string::npos) path.erase(query);
  while (!path.empty() && path[0] == '/') path.erase(0, 1);
  if (path.empty()) return "";
  std::stringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');)
    if (part == ".." || part == ".") return "";
  return path;
}

}  // namespace

void Pages::configure(int process, const std::string& runFolder) {
  std::lock_guard<std::mutex> g(lock_);
  process_ = process;
  runFolder_ = runFolder;
}

void Pages::created(int32_t peerPageId, int32_t playerId, int32_t canvasOffset,
                    const std::string& semaphore) {
  std::lock_guard<std::mutex> g(lock_);
  pages_[peerPageId] = Page{playerId, canvasOffset, semaphore};
}

// Gives 0 for an unknown page. It takes lock_ itself, so a caller must not already hold it.
int32_t Pages::playerIdOf(int32_t peerPageId) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = pages_.find(peerPageId);
  return it == pages_.end() ? 0 : it->second.playerId;
}

// Maps the heap on first use and keeps it for later calls. The caller holds lock_, and configure
// must have run first because the heap's name is derived from process_. A failure leaves heap_
// null, so the next call tries again.
bool Pages::mapHeap(std::string* error) {
  if (heap_) return true;
  const std::string name =
      sim::drivers::shmem_host_name(int32_t(ftok_key("AurelWebKitHeap", process_)));
  const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
  if (fd < 0) {
    *error = "no shared graphics heap " + name + ": " + std::strerror(errno);
    return false;
  }
  // Zeroed first, so a failed fstat leaves the size at 0 and is handled like an empty heap: no
  // mapping is attempted. The mapping stays valid after the descriptor is closed.
  struct stat st {};
  ::fstat(fd, &st);
  void* m = st.st_size > 0
                ? ::mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                : MAP_FAILED;
  ::close(fd);
  if (m == MAP_FAILED) {
    *error = "cannot map the shared graphics heap " + name;
    return false;
  }
  heap_ = static_cast<uint8_t*>(m);
  heapSize_ = size_t(st.st_size);
  return true;
}

// Copies a page's pixels out of the shared heap while holding the canvas semaphore, waiting up to
// ms milliseconds for it. On false, error says why and out is unchanged.
bool Pages::readCanvas(int32_t peerPageId, Canvas* out, std::string* error, int ms) {
  Page page;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = pages_.find(peerPageId);
    if (it == pages_.end()) {
      *error = "no page " + std::to_string(peerPageId);
      return false;
    }
    // A copy of the page lets lock_ go before the wait below, which could otherwise hold up every
    // other method that needs the lock.
    page = it->second;
    if (!mapHeap(error)) return false;
  }
  // The 16 bytes are the four header numbers read below. The sign is tested first because a
  // negative offset would turn into a huge size_t.
  if (page.canvasOffset < 0 || size_t(page.canvasOffset) + 16 > heapSize_) {
    *error = "the canvas header lies outside the heap";
    return false;
  }
  // Without O_CREAT this opens only a semaphore that already exists.
  sem_t* sem = ::sem_open(sim::drivers::semaphore_host_name(page.semaphore.c_str()).c_str(), 0);
  if (sem == SEM_FAILED) {
    *error = "cannot open the canvas semaphore " + page.semaphore;
    return false;
  }
  // sem_timedwait takes an absolute time on the realtime clock, with nanoseconds below one
  // billion. With ms = 1500 at 10.7 s, the sums give 11 s and 1200000000 ns, which the carry turns
  // into 12.2 s.
  timespec deadline{};
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += long(ms % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  int taken;
  // A signal can end the wait early. The deadline is absolute, so trying again does not lengthen
  // it.
  while ((taken = ::sem_timedwait(sem, &deadline)) != 0 && errno == EINTR) {}
  if (taken != 0) {
    ::sem_close(sem);
    *error = "the canvas semaphore was not free in time";
    return false;
  }
  // Read only once the semaphore is held, so that size and pixels belong together. The numbers are
  // width, bytes per row, height and the offset of the pixels from the start of the heap, not from
  // the header.
  int32_t header[4];
  std::memcpy(header, heap_ + page.canvasOffset, 16);
  const int32_t width = header[0], stride = header[1], height = header[2], pixels = header[3];
  // A pixel takes two bytes, so a row needs at least width * 2. The end of the last row is
  // computed in 64 bits and must lie within the heap.
  bool ok = width >= 0 && height >= 0 && stride >= width * 2 && pixels >= 0 &&
            uint64_t(pixels) + uint64_t(stride) * uint64_t(height) <= heapSize_;
  if (ok) {
    out->width = width;
    out->height = height;
    out->pixels.resize(size_t(width) * size_t(height));
    // Rows are copied one by one to leave out their padding: with width 3 and stride 8, each row
    // gives 6 bytes and skips 2. The result is tightly packed.
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(&out->pixels[size_t(y) * size_t(width)],
                  heap_ + pixels + size_t(y) * size_t(stride), size_t(width) * 2);
  }
  ::sem_post(sem);
  ::sem_close(sem);
  if (!ok) *error = "the canvas header does not describe the heap";
  return ok;
}

void Pages::serveFrom(const std::string& folder) {
  std::lock_guard<std::mutex> g(lock_);
  site_ = folder;
}

void Pages::setServeOptions(const ServeOptions& options) {
  std::lock_guard<std::mutex> g(lock_);
  serveOptions_ = options;
  // serve advances by chunk, so a size of 0 would keep its loop from ever ending.
  if (serveOptions_.chunk == 0) serveOptions_.chunk = 1;
}

bool Pages::serving() const {
  std::lock_guard<std::mutex> g(lock_);
  return !site_.empty();
}

// Turns one request into the list of messages that answer it, in sending order: status 0x100,
// headers 0x101, an optional 0x104, data 0x102 and the end 0x103. When no file is found, only the
// status and the end are sent.
std::vector<StreamMessage> Pages::serve(const std::vector<uint8_t>& request) {
  Reader r(request);
  const int32_t peerPageId = r.i32();
  const int32_t stream = r.i32();
  const std::string url = r.str8();
  const std::string method = r.str8();
  std::string site;
  ServeOptions options;
  {
    // Site and options are copied together, so a change made during the request does not mix old
    // and new. The block ends before playerIdOf, which locks the same non-recursive mutex.
    std::lock_guard<std::mutex> g(lock_);
    site = site_;
    options = serveOptions_;
  }
  const int32_t player = playerIdOf(peerPageId);
  // Each message begins with the player and stream numbers; the callers append what is particular
  // to the code.
  auto start = [&](uint16_t code) {
    std::vector<uint8_t> b;
    put32(b, player);
    put32(b, stream);
    return StreamMessage{code, b, ""};
  };
  std::vector<StreamMessage> out;
  const std::string path = localPath(url);
  std::string body;
  bool found = false;
  // An empty path, which localPath also gives for a URL leading out of the folder, and a method
  // other than GET both end as 404. A request with no method counts as GET.
  if (!path.empty() && (method.empty() || method == "GET")) {
    std::ifstream f(site + "/" + path, std::ios::binary);
    if (f) {
      std::stringstream s;
      s << f.rdbuf();
      body = s.str();
      found = true;
    }
  }
  StreamMessage status = start(0x100);
  put32(status.payload, found ? 200 : 404);
  putText(status.payload, found ? "OK" : "Not Found");
  status.what =
      "served " + url + (found ? " (200, " + std::to_string(body.size()) + " bytes)" : " (404)");
  out.push_back(status);
  if (found) {
    // Content-Type, then the file's own headers, "Name: value" a line.
    std::vector<std::string> pairs = {"Content-Type", mediaType(path)};
    std::ifstream extra(site + "/" + path + ".headers");
    for (std::string line; std::getline(extra, line);) {
      if (line.empty()) continue;
      const size_t colon = line.find(':');
      // A line without a colon is one text alone (the list's count then
      // is odd, as a careless peer may send it).
      if (colon == std::string::npos) {
        pairs.push_back(line);
        continue;
      }
      // Skips the spaces after the colon: "A: b" gives "A" and "b", and "A:" gives "A" and an
      // empty text.
      const size_t value = line.find_first_not_of(' ', colon + 1);
      pairs.push_back(line.substr(0, colon));
      pairs.push_back(value == std::string::npos ? "" : line.substr(value));
    }
    StreamMessage headers = start(0x101);
    // Counts texts, not pairs, so a file with no extra headers sends 2.
    put32(headers.payload, int32_t(pairs.size()));
    for (const std::string& p : pairs) putText(headers.payload, p);
    out.push_back(headers);
    if (options.event) out.push_back(start(0x104));
    // A body of 10 bytes with chunk 4 goes out as 4, 4 and 2. An empty body sends no data message
    // at all.
    for (size_t at = 0; at < body.size(); at += options.chunk) {
      StreamMessage data = start(0x102);
      const size_t n = body.size() - at < options.chunk ? body.size() - at : options.chunk;
      put32(data.payload, int32_t(n));
      data.payload.insert(data.payload.end(), body.begin() + long(at), body.begin() + long(at + n));
      out.push_back(data);
    }
  }
  out.push_back(start(0x103));
  return out;
}

void Pages::saveCanvasTo(const std::string& file) {
  std::lock_guard<std::mutex> g(lock_);
  canvasFile_ = file;
}

// An absolute or empty name comes back as it is; any other is placed below the run folder.
std::string Pages::inRunFolder(const std::string& file) const {
  if (file.empty() || file[0] == '/') return file;
  std::lock_guard<std::mutex> g(lock_);
  return runFolder_ + "/" + file;
}

// Widens 16-bit pixels (5 bits red, 6 green, 5 blue) to 8 bits a channel and writes them as a PNG.
// The canvas must hold exactly width * height pixels, since the buffer is sized from those two
// while the loop runs over the pixels.
bool writePng(const std::string& path, const Canvas& canvas) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(canvas.width);
  image.height = png_uint_32(canvas.height);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(size_t(canvas.width) * size_t(canvas.height) * 3);
  for (size_t i = 0; i < canvas.pixels.size(); ++i) {
    const uint16_t p = canvas.pixels[i];
    const uint8_t r = uint8_t((p >> 11) & 31), g = uint8_t((p >> 5) & 63), b = uint8_t(p & 31);
    // Repeating the top bits in the low ones stretches the range to its full width: 31 becomes 248
    // | 7 = 255 and 16 becomes 128 | 4 = 132. A shift alone would stop at 248.
    rgb[i * 3] = uint8_t(r << 3 | r >> 2);
    rgb[i * 3 + 1] = uint8_t(g << 2 | g >> 4);
    rgb[i * 3 + 2] = uint8_t(b << 3 | b >> 2);
  }
  // Written beside the target and then renamed over it, so a reader of path sees the old picture
  // or the whole new one.
  const std::string temporary = path + ".part";
  if (!png_image_write_to_file(&image, temporary.c_str(), 0, rgb.data(), 0, nullptr)) return false;
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool readPng(const std::string& path, Canvas* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set after the header is read, because that call fills in the file's own format. The buffer
  // size below depends on it.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // With no background given, libpng blends transparent pixels onto the buffer, which starts
  // zeroed, so they come out over black.
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  out->width = int32_t(image.width);
  out->height = int32_t(image.height);
  out->pixels.resize(size_t(out->width) * size_t(out->height));
  // Keeps the top 5, 6 and 5 bits of the channels, which undoes the widening in writePng exactly:
  // red 132 & 0xF8 is 128, the 16 it came from. Other pictures lose their low bits.
  for (size_t i = 0; i < out->pixels.size(); ++i)
    out->pixels[i] =
        uint16_t((rgb[i * 3] & 0xF8) << 8 | (rgb[i * 3 + 1] & 0xFC) << 3 | rgb[i * 3 + 2] >> 3);
  return true;
}

}  // namespace sim::peer
