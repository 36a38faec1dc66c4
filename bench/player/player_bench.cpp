// A page's paint cycle through its Player, as the engine paints: the canvas
// lock (the canvas semaphore taken, the page size read, the header
// rewritten), a clear to white, 20 filled rectangles, a copy of a 64 x 64
// RGB565 image from the engine's own memory, the unlock. Beside it, in the
// same run, pixman draws the same into a 480 x 360 RGB565 image: a fill of
// the whole image, the 20 rectangles and the composite of the image. The
// table gives the Player's cycle over pixman's.
#include <dlfcn.h>

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "../support/ratio.h"
#include "../support/root_thread.h"
#include "nativedk/runtime.h"
#include "platform/Graphics.h"
#include "platform/Memory.h"
#include "root/files.h"
#include "root/heap.h"
#include "root/sem.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/usr.h"
#include "sim/webengine_hooks.h"
#include "util/Sync.h"
#include "webkit/AurelBridge.h"
#include "webkit/ClientImpl.h"
#include "webkit/Engine.h"
#include "webkit/Player.h"
#include "webkit/WaitableObject.h"

namespace {

namespace graphics = Aurel::Platform::Graphics;
constexpr int kWidth = 480, kHeight = 360, kImage = 64, kFills = 20;

// The cycle's drawing, the same for both.
struct Scene {
  graphics::Rect fills[kFills];
  uint8_t colours[kFills][3];
  std::vector<uint16_t> image = std::vector<uint16_t>(kImage * kImage);
  Scene() {
    std::mt19937 rng(7);
    for (int i = 0; i < kFills; ++i) {
      const int w = 16 + int(rng() % 200), h = 8 + int(rng() % 120);
      fills[i] = {int(rng() % (kWidth - w)), int(rng() % (kHeight - h)), w, h};
      for (int c = 0; c < 3; ++c) colours[i][c] = uint8_t(rng());
    }
    for (uint16_t& p : image) p = uint16_t(rng());
  }
};
const Scene& scene() {
  static const Scene s;
  return s;
}

Aurel::Runtime::Player* g_player = nullptr;
graphics::Buffer* g_image = nullptr;

void BM_PaintCycle_Player(benchmark::State& state) {
  const Scene& s = scene();
  const graphics::Point to{200, 150};
  const graphics::Rect from{0, 0, kImage, kImage};
  for (auto _ : state) {
    g_player->lockCanvas();
    g_player->clearCanvas();
    for (int i = 0; i < kFills; ++i)
      g_player->fillCanvasRect(&s.fills[i], s.colours[i][0], s.colours[i][1], s.colours[i][2]);
    g_player->copyToCanvas(&to, g_image, &from);
    g_player->unlockCanvas();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaintCycle_Player)->Name("PaintCycle/player");

void BM_PaintCycle_Pixman(benchmark::State& state) {
  const Scene& s = scene();
  std::vector<uint16_t> canvas(kWidth * kHeight);
  std::vector<uint16_t> pixels = s.image;
  pixman_image_t* dst = pixman_image_create_bits(
      PIXMAN_r5g6b5, kWidth, kHeight, reinterpret_cast<uint32_t*>(canvas.data()), kWidth * 2);
  pixman_image_t* src = pixman_image_create_bits(
      PIXMAN_r5g6b5, kImage, kImage, reinterpret_cast<uint32_t*>(pixels.data()), kImage * 2);
  uint32_t colours[kFills];
  for (int i = 0; i < kFills; ++i)
    colours[i] = uint32_t((s.colours[i][0] << 8 & 0xF800) | (s.colours[i][1] << 3 & 0x07E0) |
                          (s.colours[i][2] >> 3));
  for (auto _ : state) {
    pixman_fill(reinterpret_cast<uint32_t*>(canvas.data()), kWidth / 2, 16, 0, 0, kWidth, kHeight,
                0xFFFF);
    for (int i = 0; i < kFills; ++i)
      pixman_fill(reinterpret_cast<uint32_t*>(canvas.data()), kWidth / 2, 16, s.fills[i].x,
                  s.fills[i].y, s.fills[i].width, s.fills[i].height, colours[i]);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 200, 150, kImage,
                             kImage);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
BENCHMARK(BM_PaintCycle_Pixman)->Name("PaintCycle/pixman");

// The host as the tests set it up: the root's services, memory management,
// the engine stand-in bound, a page bridge that posts nothing.
bool bootHost() {
  halvern::corlay::setMainThread();
  Aurel::Platform::initializeMemoryManagement();
  Aurel::Runtime::createRegistries();
  void* library = dlopen(NDK_ENGINE_PATH, RTLD_NOW | RTLD_GLOBAL);
  if (!library || !Aurel::WebKit::Engine::bind()) return false;
  Aurel::WebKit::Engine::__init_dll__AurelWebKit_slot()();
  auto* hooks =
      static_cast<const sim::webengine::TestHooks*>(dlsym(library, AUREL_ENGINE_TEST_HOOKS_SYMBOL));
  if (!hooks) return false;
  hooks->setLogging(0);  // the stand-in's call log stays out of the timing
  auto* page = new Aurel::Bridge::AurelBridge();
  page->setTap([](void*, uint16_t, const halvern::bridge::DataListWriter&) { return true; },
               nullptr);
  Aurel::Bridge::setBridges(page, new Aurel::Bridge::AurelDataBridge());
  Aurel::Runtime::installClientImpl();
  g_player = Aurel::Runtime::Player::create(1, "bench", kWidth, kHeight);
  static std::vector<uint16_t> pixels = scene().image;
  g_image =
      graphics::createWrapperBuffer(pixels.data(), uint32_t(pixels.size() * 2), kImage, kImage, 0);
  return g_player && g_image;
}

}  // namespace

int main(int argc, char** argv) {
  sim::drivers::register_all();
  sim::drivers::usr::set_heap_max(64u << 20);
  root::init_thunks();
  root::user_heap_create();
  ndk::rt::bind_service_table(root::p_u2r_table);
  if (root::init_file_system() != 1 || root::init_semaphores() != 1) return 1;
  ndk_bench::runOnRootThreadThenExit([&] {
    if (!bootHost()) {
      std::fprintf(stderr, "player_bench: the host could not be set up\n");
      return 1;
    }
    ndk_bench::Table table("player");
    table.row("PaintCycle 480x360 (lock, clear, 20 fills, copy, unlock)", "PaintCycle/player",
              "PaintCycle/pixman", 1.5,
              "the Player's cycle includes the canvas semaphore and the page size read");
    return ndk_bench::runBenchmarks(&argc, argv, table);
  });
}
