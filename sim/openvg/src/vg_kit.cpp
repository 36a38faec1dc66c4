// The kit's records and the integration functions of the EGL back end:
// allocator, object registry, contexts, surfaces and the per-thread binding.
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <thread>

#include "vg_internal.h"

namespace sim::openvg {

namespace detail {
namespace {

constexpr uint32_t kContextMagic = 0x56474358;  // "VGCX"
constexpr uint32_t kSurfaceMagic = 0x56475346;  // "VGSF"
// Written into a context or surface just before its destructor runs, so the record stops carrying
// its valid magic before its block is released.
constexpr uint32_t kDeadMagic = 0xDEADDEAD;

struct Allocator {
  void* (*alloc)(size_t) = std::malloc;
  void (*release)(void*) = std::free;
};
// The pair used for the next blocks. Changing it doesn't affect blocks already handed out, because
// each header names its own release function.
Allocator g_allocator;

// A block header: the release function of the allocator that made it. It
// takes 16 bytes, so the block after it keeps whatever alignment the
// installed allocator gives (the host's heaps give 8, not 16).
struct BlockHeader {
  void (*release)(void*);
  // Fills the header up to 16 bytes whatever the pointer size: 8 bytes of padding with 64-bit
  // pointers, 12 with 32-bit ones.
  unsigned char pad[16 - sizeof(void (*)(void*))];
};
static_assert(sizeof(BlockHeader) == 16);

// Objects are owned here through shared pointers, while contexts and surfaces are listed by
// address only: their memory is released by the destroy functions, which must take them off these
// sets first.
struct Registry {
  std::map<VGHandle, std::shared_ptr<Object>> objects;
  // Starts at 1 because 0 stands for no object.
  VGHandle next = 1;
  std::set<const Context*> contexts;
  std::set<const Surface*> surfaces;
  struct Binding {
    Context* context = nullptr;
    Surface* surface = nullptr;
  };
  // A thread without an entry has nothing bound. vgMakeCurrent stores only complete pairs, so an
  // entry holds both a context and a surface.
  std::map<std::thread::id, Binding> bindings;
};

// The registry is allocated once and never deleted, so code that still runs while static objects
// are being destroyed finds it intact.
Registry& reg() {
  static Registry* r = new Registry;  // used until exit
  return *r;
}

}  // namespace

// Recursive, so a function that holds the lock may call another entry point on the same thread
// without blocking itself.
std::recursive_mutex& kit_lock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

void* kit_alloc(size_t bytes) {
  void* (*alloc)(size_t) = g_allocator.alloc;
  void (*release)(void*) = g_allocator.release;
  // The header sits in front of the caller's bytes: a request for 64 asks the allocator for 80 and
  // returns the address 16 bytes in.
  void* raw = alloc(bytes + sizeof(BlockHeader));
  if (!raw) return nullptr;
  auto* h = static_cast<BlockHeader*>(raw);
  h->release = release;
  return h + 1;
}

void kit_free(void* block) {
  if (!block) return;
  auto* h = static_cast<BlockHeader*>(block) - 1;
  // Passes the header's address, not the caller's, since that is what the allocator returned.
  h->release(h);
}

// The returned reference keeps the object alive even if its handle is removed while the caller
// still works with it.
std::shared_ptr<Object> find_object(VGHandle h) {
  auto& objs = reg().objects;
  auto it = objs.find(h);
  return it == objs.end() ? nullptr : it->second;
}

VGHandle add_object(std::shared_ptr<Object> o) {
  Registry& r = reg();
  VGHandle h = r.next++;
  // Skips 0 when the counter wraps, so the next handle is 1 again.
  if (r.next == 0) r.next = 1;
  r.objects[h] = std::move(o);
  return h;
}

// Drops only the registry's reference. A font glyph, a paint's pattern, a context's paint or a
// client surface that still refers to the object keeps it alive without a handle.
void remove_object(VGHandle h) { reg().objects.erase(h); }

std::map<VGHandle, std::shared_ptr<Object>>& objects() { return reg().objects; }

// The order matters: the address is looked up in the set before magic is read, so a pointer to a
// destroyed context is rejected without touching its memory.
bool context_valid(const Context* c) { return c && reg().contexts.count(c) && c->magic == kContextMagic; }
bool surface_valid(const Surface* s) { return s && reg().surfaces.count(s) && s->magic == kSurfaceMagic; }

Context* current_context() {
  auto& b = reg().bindings;
  auto it = b.find(std::this_thread::get_id());
  return it == b.end() ? nullptr : it->second.context;
}

Surface* current_surface() {
  auto& b = reg().bindings;
  auto it = b.find(std::this_thread::get_id());
  return it == b.end() ? nullptr : it->second.surface;
}

void set_error(VGErrorCode code) {
  Context* c = current_context();
  // With no context bound the code is dropped, and a later error doesn't replace one that is still
  // waiting to be read.
  if (c && c->error == VG_NO_ERROR) c->error = code;
}

namespace {

// Builds the record inside a kit block, so it must be ended by an explicit destructor call and
// kit_free, never by delete. Size and pixels are left for the caller to fill in.
Surface* new_surface() {
  void* mem = kit_alloc(sizeof(Surface));
  if (!mem) return nullptr;
  auto* s = new (mem) Surface;
  s->magic = kSurfaceMagic;
  reg().surfaces.insert(s);
  return s;
}

// Removes the bindings of all threads that use the given context or surface; a null argument
// matches nothing. The whole pair goes, so losing a surface also leaves the thread without a
// context. It must run before the record is freed.
void unbind_everywhere(const Context* c, const Surface* s) {
  for (auto it = reg().bindings.begin(); it != reg().bindings.end();) {
    if ((c && it->second.context == c) || (s && it->second.surface == s))
      it = reg().bindings.erase(it);
    else
      ++it;
  }
}

}  // namespace
}  // namespace detail

using namespace detail;

void vgSetAllocatorZav(void* (*alloc)(size_t), void (*release)(void*)) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  // Both functions are needed: if either is null, the pair goes back to malloc and free, so the
  // two halves always belong together.
  if (alloc && release) {
    g_allocator.alloc = alloc;
    g_allocator.release = release;
  } else {
    g_allocator = Allocator{};
  }
}

// May be called repeatedly, since the registry is created only once and existing records stay.
VGboolean vgInitAmanith() {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  (void)reg();
  return VG_TRUE;
}

VGContext vgCreateContext() {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  void* mem = kit_alloc(sizeof(Context));
  if (!mem) return nullptr;
  auto* c = new (mem) Context;
  c->magic = kContextMagic;
  // The matrices have no initial value in the record, so each of the five is set here.
  for (auto& m : c->matrices) m = identity();
  reg().contexts.insert(c);
  return c;
}

// Null counts as success and an unknown pointer as failure. The context leaves the bindings and
// the registry before it is destroyed, so no lookup can return it afterwards; its destructor then
// drops its references to paints.
VGboolean vgDestroyContext(VGContext context) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  if (!context) return VG_TRUE;
  auto* c = static_cast<Context*>(context);
  if (!context_valid(c)) return VG_FALSE;
  unbind_everywhere(c, nullptr);
  reg().contexts.erase(c);
  c->magic = kDeadMagic;
  c->~Context();
  kit_free(c);
  return VG_TRUE;
}

VGSurface vgCreateSurface(VGint width, VGint height, VGint /*colourSpace*/, VGboolean /*alphaMask*/) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  // Keeps the byte count within a signed 32-bit integer by dividing instead of multiplying: for
  // width 8 the greatest height is 536870911 / 8 = 67108863. The test of width also avoids
  // dividing by zero.
  if (width < 0 || height < 0 || (width && height > 0x7FFFFFFF / 4 / width)) return nullptr;
  uint32_t* px = nullptr;
  const size_t bytes = size_t(width) * size_t(height) * 4;
  // A surface with a zero side is valid and simply has null pixels.
  if (bytes) {
    px = static_cast<uint32_t*>(kit_alloc(bytes));
    if (!px) return nullptr;
    memset(px, 0, bytes);
  }
  Surface* s = new_surface();
  if (!s) {
    // The pixels were allocated first, so they are given back when the record can't be made;
    // kit_free accepts the null of an empty surface.
    kit_free(px);
    return nullptr;
  }
  s->width = width;
  s->height = height;
  s->stride = width * 4;
  s->px = px;
  s->owns = true;
  return s;
}

VGSurface vgCreatePixmapSurfaceWithStride(void* pixels, VGint width, VGint height, VGint stride,
                                          VGint /*colourSpace*/, VGboolean /*alphaMask*/) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  // The stride must be whole pixels and cover a row: for width 8, 28 bytes is only 7 pixels and is
  // refused, 48 is accepted. Negative strides fail the same comparison.
  if (!pixels || width <= 0 || height <= 0 || stride % 4 != 0 || stride / 4 < width) return nullptr;
  if ((reinterpret_cast<uintptr_t>(pixels) & 3) != 0) return nullptr;
  Surface* s = new_surface();
  if (!s) return nullptr;
  s->width = width;
  s->height = height;
  s->stride = stride;
  s->px = static_cast<uint32_t*>(pixels);
  // The memory stays the caller's and must outlive the surface; vgDestroySurface leaves it alone.
  s->owns = false;
  return s;
}

VGSurface vgCreatePixmapSurface(void* pixels, VGint width, VGint height, VGint colourSpace,
                                VGboolean alphaMask) {
  // Checked here because width * 4 is computed before the called function can test anything.
  if (width <= 0 || width > 0x7FFFFFFF / 4) return nullptr;
  return vgCreatePixmapSurfaceWithStride(pixels, width, height, width * 4, colourSpace, alphaMask);
}

VGSurface vgCreateSurfaceFromClient(VGImage image, VGint width, VGint height, VGint /*colourSpace*/,
                                    VGboolean /*alphaMask*/) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  auto img = find<Image>(image, Kind::Image);
  if (!img || img->width != width || img->height != height) return nullptr;
  Surface* s = new_surface();
  if (!s) return nullptr;
  s->width = width;
  s->height = height;
  s->stride = img->store->width * 4;
  // Surfaces start at their top row, which is the highest y in VG coordinates. For an image 4 high
  // at oy 2 in a store 8 high, y 3 gives store row 8 - 1 - 5 = 2. The stride is the store's, since
  // a child image covers only part of each row.
  s->px = img->pixel(0, height - 1);
  s->owns = false;
  s->image = img;
  // Marks the image as in use until vgDestroySurface takes the count back; the shared pointer
  // above keeps its pixels alive meanwhile.
  img->targets++;
  return s;
}

VGboolean vgDestroySurface(VGSurface surface) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  if (!surface) return VG_TRUE;
  auto* s = static_cast<Surface*>(surface);
  if (!surface_valid(s)) return VG_FALSE;
  unbind_everywhere(nullptr, s);
  reg().surfaces.erase(s);
  if (s->image) {
    auto* img = static_cast<Image*>(s->image.get());
    img->targets--;
    // A lock taken in this surface's name ends with it, otherwise the image would stay locked by a
    // dead pointer.
    if (img->lockedBy == s) img->lockedBy = nullptr;
  }
  if (s->owns) kit_free(s->px);
  s->magic = kDeadMagic;
  s->~Surface();
  kit_free(s);
  return VG_TRUE;
}

VGboolean vgMakeCurrent(VGContext context, VGSurface surface) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  auto& b = reg().bindings;
  if (!context && !surface) {
    b.erase(std::this_thread::get_id());
    return VG_TRUE;
  }
  auto* c = static_cast<Context*>(context);
  auto* s = static_cast<Surface*>(surface);
  // Both are required here: passing just one of the two fails and leaves the present binding as it
  // was.
  if (!context_valid(c) || !surface_valid(s)) return VG_FALSE;
  b[std::this_thread::get_id()] = {c, s};
  return VG_TRUE;
}

VGContext vgGetCurrentContextZav() {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  return current_context();
}

void* vgGetSurface(VGSurface surface, VGint* format) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  auto* s = static_cast<Surface*>(surface);
  if (!surface_valid(s)) return nullptr;
  if (format) *format = VG_sARGB_8888_PRE;
  return s->px;
}

VGboolean vgGetSurfaceInfoZav(VGSurface surface, VGint* width, VGint* height, VGint* stride) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  auto* s = static_cast<Surface*>(surface);
  if (!surface_valid(s)) return VG_FALSE;
  if (width) *width = s->width;
  if (height) *height = s->height;
  if (stride) *stride = s->stride;
  return VG_TRUE;
}

namespace {

// Whether an image, or one sharing its pixels, is held by something else.
bool image_in_use(const Image& img) {
  for (auto& [h, o] : objects()) {
    if (o->kind == Kind::Image) {
      auto& other = static_cast<Image&>(*o);
      // Comparing stores makes a parent and its children count as one: a lock on any of them marks
      // all as in use.
      if (other.store == img.store && (other.lockedBy || other.targets)) return true;
    } else if (o->kind == Kind::Paint) {
      auto& p = static_cast<Paint&>(*o);
      if (p.pattern && static_cast<Image&>(*p.pattern).store == img.store) return true;
    } else if (o->kind == Kind::Font) {
      for (auto& [i, gl] : static_cast<Font&>(*o).glyphs)
        if (gl.object && gl.object->kind == Kind::Image &&
            static_cast<Image&>(*gl.object).store == img.store)
          return true;
    }
  }
  return img.lockedBy || img.targets;
}

}  // namespace

VGboolean vgPrivImageInfoGet(VGContext* context, VGImage image, VGboolean* isOpenVGImage,
                             VGboolean* isInUse, VGint* width, VGint* height,
                             VGboolean* colorSpaceLinear, VGboolean* alphaFormatPre, VGint* red,
                             VGint* green, VGint* blue, VGint* alpha, VGint* luminance) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  auto img = find<Image>(image, Kind::Image);
  // Written even for an unknown handle; the other outputs are then left untouched.
  if (isOpenVGImage) *isOpenVGImage = img ? VG_TRUE : VG_FALSE;
  if (!img) return VG_FALSE;
  if (context) *context = current_context();
  if (isInUse) *isInUse = image_in_use(*img) ? VG_TRUE : VG_FALSE;
  if (width) *width = img->width;
  if (height) *height = img->height;
  // The low six bits give the base format without the channel order, so the RGBA and BGRA variants
  // share one case.
  const int base = img->format & 0x3F;
  if (colorSpaceLinear) *colorSpaceLinear = (base >= 7 && base <= 10) ? VG_TRUE : VG_FALSE;
  if (alphaFormatPre) *alphaFormatPre = (base == 2 || base == 9) ? VG_TRUE : VG_FALSE;
  int r = 0, gg = 0, b = 0, a = 0, l = 0;
  switch (base) {
    case 0: case 7: r = gg = b = 8; break;
    case 1: case 2: case 8: case 9: r = gg = b = a = 8; break;
    case 3: r = b = 5; gg = 6; break;
    case 4: r = gg = b = 5; a = 1; break;
    case 5: r = gg = b = a = 4; break;
    case 6: case 10: l = 8; break;
    case 11: a = 8; break;
    case 12: l = 1; break;
    case 13: a = 1; break;
    case 14: a = 4; break;
  }
  if (red) *red = r;
  if (green) *green = gg;
  if (blue) *blue = b;
  if (alpha) *alpha = a;
  if (luminance) *luminance = l;
  return VG_TRUE;
}

VGboolean vgPrivImageInUseByOpenVG(VGContext /*context*/, VGImage image) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  auto img = find<Image>(image, Kind::Image);
  return img && image_in_use(*img) ? VG_TRUE : VG_FALSE;
}

VGboolean vgPrivImageLock(VGContext /*context*/, VGImage image, VGSurface surface) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  auto img = find<Image>(image, Kind::Image);
  // Locks don't nest: a second one fails even for the same surface.
  if (!img || img->lockedBy) return VG_FALSE;
  // A lock without a surface needs a non-null mark. The value 1 is only for comparison and must
  // never be dereferenced.
  img->lockedBy = surface ? surface : reinterpret_cast<VGSurface>(uintptr_t(1));
  return VG_TRUE;
}

VGboolean vgPrivImageUnlock(VGContext /*context*/, VGImage image, VGSurface surface) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  auto img = find<Image>(image, Kind::Image);
  if (!img || !img->lockedBy) return VG_FALSE;
  // A null surface lifts the lock whoever holds it; any other must be the holder.
  if (surface && img->lockedBy != surface) return VG_FALSE;
  img->lockedBy = nullptr;
  return VG_TRUE;
}

}  // namespace sim::openvg
