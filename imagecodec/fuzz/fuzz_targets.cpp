// One decoder per build: the bytes are offered as a file of that format,
// after its signature, through the function interface.
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagecodec/format_constants.h"
#include "std_host.h"
#include "imagecodec/imagecodec.h"
#include "imagecodec/qda.h"
#include "imagecodec/qga.h"
#include "imagecodec/qla.h"
#include "imagecodec/qpa.h"

using namespace imagecodec;

namespace {
// The largest picture a target decodes whole: a megapixel, or what the
// build gives (the large targets, run under a malloc limit so that what a
// decoder allocates beyond the picture's own need is caught).
#ifdef FUZZ_MAX_PIXELS
constexpr int64_t kMaxPixels = FUZZ_MAX_PIXELS;
#else
constexpr int64_t kMaxPixels = 1 << 20;
#endif

std::vector<uint8_t> WithSignature(const uint8_t* sig, const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(sig, sig + 8);
  file.insert(file.end(), data, data + size);
  return file;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if !(defined(FUZZ_MAX_PIXELS) && defined(FUZZ_QGA))
  testhost::OutputCapture quiet;
#endif
  // (The large QGA target keeps no capture: the decoder's step lines, one a
  // pixel, would outgrow the malloc limit in it; without one they are
  // dropped.)
  MemoryInterface* memory = GetMemoryManager(0);
#if defined(FUZZ_QGA)
  auto file = WithSignature(fmt::kSignatureQGA, data, size);
  BufferImageStream s(file.data(), static_cast<int>(file.size()));
  ZavqgaImage* image = CreateQGAImage(memory, &s);
  int w, h;
  if (QGADecodeImageInformation(image, &w, &h) && int64_t{w} * h <= kMaxPixels) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    QGADecodeToRGB(image, rgb.data());
  }
  DeleteQGAImage(image);
#elif defined(FUZZ_QPA)
  auto file = WithSignature(fmt::kSignatureQPA, data, size);
  BufferImageStream s(file.data(), static_cast<int>(file.size()));
  s.seek(8);
  ZavqpaImage* image = CreateQPAImage(memory, &s);
  int w, h;
  if (QPADecodeImageInformation(image, &w, &h)) {
    for (int frame = 0; frame < 4; ++frame) {
      w = image->GetFrameWidth();
      h = image->GetFrameHeight();
      if (int64_t{w} * h > kMaxPixels) break;
      std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4 + 1);
      if (!QPADecodeToRGBA(image, rgba.data())) break;
      if (image->NextFrame() != 0 || image->DecodeFrameInformation() != 0) break;
    }
  }
  DeleteQPAImage(image);
#elif defined(FUZZ_QLA)
  auto file = WithSignature(fmt::kSignatureQLA, data, size);
  BufferImageStream s(file.data(), static_cast<int>(file.size()));
  int w = -1, h = -1;
  QLAGetImageSize(memory, &s, &w, &h);
  if (int64_t{w} * h <= kMaxPixels) {
    s.seek(0);
    ZavqlaImage* image = CreateQLAImage(memory, &s);
    if (QLADecodeImageInformation(image, &w, &h)) {
      MemWriter out;
      QLADecodeFrame(image, &out);
    }
    delete image;
    s.seek(0);
    QLADecodeStream* d = QLACreateDecodeStream(memory);
    if (QLAReadHeaders(d, &s) <= 1) {
      MemWriter jpeg;
      QLATranscodeToJpeg(d, &jpeg);
    }
    QLADestroyDecodeStream(d);
    // Reduced resolutions (one chosen by the input, then full size) through
    // a fresh stream, so that resolution-table pauses are met too.
    s.seek(0);
    d = QLACreateDecodeStream(memory);
    if (QLAReadHeaders(d, &s) <= 1) {
      const QlaRegion region{size > 1 ? data[1] : 0, size > 2 ? data[2] : 0, 300, 300};
      MemWriter low, full;
      QLADecodeToRGB(d, &low, size > 3 && (data[3] & 1) ? &region : nullptr, 1 + (size ? data[0] % 6 : 0));
      QLADecodeToRGB(d, &full, nullptr, 1);
    }
    QLADestroyDecodeStream(d);
  }
#elif defined(FUZZ_QDA)
  auto file = WithSignature(fmt::kSignatureQDA, data, size);
  BufferImageStream s(file.data(), static_cast<int>(file.size()));
  s.seek(8);
  ZavqdaImage* image = CreateQDAImage(memory, &s);
  int w, h;
  if (QDADecodeImageInformation(image, &w, &h) && int64_t{w} * h <= kMaxPixels) {
    MemWriter out;
    QDADecodeToRGB(image, &out);
    s.seek(8);
    std::jmp_buf jump;
    QDADecodeControl control;
    QDAInitDecodeControl(&control, &jump);
    MemWriter jpeg;
    QDATranscodeToJpeg(memory, &s, &jpeg, &control);
  }
  DeleteQDAImage(image);
#endif
  return 0;
}
