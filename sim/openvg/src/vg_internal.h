// The kit's records: objects, contexts, surfaces and the per-thread binding.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/openvg.h"

namespace sim::openvg::detail {

// Memory of contexts, surfaces and owned pixels, through the allocator the
// EGL layer set (each block remembers the release function of its maker).
void* kit_alloc(size_t bytes);
void kit_free(void* block);

// One lock around the whole kit: every entry point takes it.
std::recursive_mutex& kit_lock();

enum class Kind { Path, Paint, Image, Font, MaskLayer };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
};

struct Path : Object {
  Path() : Object(Kind::Path) {}
  VGint format = 0;
  VGint datatype = VG_PATH_DATATYPE_F;
  float scale = 1, bias = 0;
  VGbitfield caps = 0;
  std::vector<uint8_t> segments;  // segment commands, absolute/relative bit kept
  std::vector<float> coords;      // coordinates with scale and bias applied
};

// Pixels of an image and of its children: premultiplied ARGB8888 words,
// rows top row first.
struct ImageStore {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
};

struct Image : Object {
  Image() : Object(Kind::Image) {}
  VGImageFormat format = 0;
  int width = 0, height = 0;
  int ox = 0, oy = 0;  // position in the store, VG coordinates (bottom-left origin)
  VGbitfield quality = 0;
  VGImage parent = 0;  // the handle it was made from (0 for a root image)
  std::shared_ptr<ImageStore> store;
  VGSurface lockedBy = nullptr;
  int targets = 0;  // surfaces drawing into it
  // Address of VG pixel (x, y) of this image in the store.
  uint32_t* pixel(int x, int y) const {
    return &store->px[size_t(store->height - 1 - (oy + y)) * store->width + (ox + x)];
  }
};

struct Paint : Object {
  Paint() : Object(Kind::Paint) {}
  VGint type = VG_PAINT_TYPE_COLOR;
  float color[4] = {0, 0, 0, 1};
  VGint spread = 0x1C00;  // VG_COLOR_RAMP_SPREAD_PAD
  VGboolean rampPremultiplied = VG_TRUE;
  std::vector<float> stops;  // groups of 5: offset, r, g, b, a
  float linear[4] = {0, 0, 1, 0};
  float radial[5] = {0, 0, 0, 0, 1};
  VGint tiling = 0x1D00;  // VG_TILE_FILL
  std::shared_ptr<Object> pattern;  // an Image, or null
  VGImage patternHandle = 0;
};

struct Glyph {
  std::shared_ptr<Object> object;  // Path or Image; null for an empty glyph
  float origin[2] = {0, 0};
  float escapement[2] = {0, 0};
};

struct Font : Object {
  Font() : Object(Kind::Font) {}
  std::map<VGuint, Glyph> glyphs;
};

struct MaskLayer : Object {
  MaskLayer() : Object(Kind::MaskLayer) {}
};

using Matrix = std::array<float, 9>;  // column-major, as vgLoadMatrix takes it

struct Context {
  uint32_t magic;
  VGErrorCode error = VG_NO_ERROR;
  VGint matrixMode = VG_MATRIX_PATH_USER_TO_SURFACE;
  Matrix matrices[5];  // path, image, fill paint, stroke paint, glyph
  VGint fillRule = VG_EVEN_ODD;
  VGint imageQuality = VG_IMAGE_QUALITY_FASTER;
  VGint renderingQuality = VG_RENDERING_QUALITY_BETTER;
  VGint blendMode = VG_BLEND_SRC_OVER;
  VGint imageMode = VG_DRAW_IMAGE_NORMAL;
  std::vector<VGint> scissorRects;
  float lineWidth = 1;
  VGint capStyle = VG_CAP_BUTT;
  VGint joinStyle = VG_JOIN_MITER;
  float miterLimit = 4;
  std::vector<float> dashPattern;
  float dashPhase = 0;
  VGboolean dashPhaseReset = VG_FALSE;
  float tileFillColor[4] = {0, 0, 0, 0};
  float clearColor[4] = {0, 0, 0, 0};
  float glyphOrigin[2] = {0, 0};
  VGboolean masking = VG_FALSE;
  VGboolean scissoring = VG_FALSE;
  VGint pixelLayout = 0x1300;   // VG_PIXEL_LAYOUT_UNKNOWN
  VGint screenLayout = 0x1300;
  VGboolean filterLinear = VG_FALSE;
  VGboolean filterPremultiplied = VG_FALSE;
  VGint filterChannelMask = 0xF;
  VGboolean colorTransform = VG_FALSE;
  float colorTransformValues[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  std::shared_ptr<Object> fillPaint, strokePaint;  // null: the default paint
  VGPaint fillPaintHandle = 0, strokePaintHandle = 0;
};

struct Surface {
  uint32_t magic;
  int width = 0, height = 0, stride = 0;  // stride in bytes
  uint32_t* px = nullptr;
  bool owns = false;
  std::shared_ptr<Object> image;  // the client image drawn into, or null
};

// The registry of objects by handle.
std::shared_ptr<Object> find_object(VGHandle h);
template <typename T>
std::shared_ptr<T> find(VGHandle h, Kind k) {
  auto o = find_object(h);
  if (!o || o->kind != k) return nullptr;
  return std::static_pointer_cast<T>(o);
}
VGHandle add_object(std::shared_ptr<Object> o);
void remove_object(VGHandle h);
std::map<VGHandle, std::shared_ptr<Object>>& objects();

bool context_valid(const Context* c);
bool surface_valid(const Surface* s);

// The calling thread's binding (null when none).
Context* current_context();
Surface* current_surface();

// Records the first error since the last vgGetError.
void set_error(VGErrorCode code);

// Pixel formats.
bool format_valid(VGImageFormat f);
int format_bits(VGImageFormat f);
// Reads pixel x of a row in `f` as premultiplied ARGB8888.
uint32_t read_pixel(VGImageFormat f, const uint8_t* row, int x);
// Writes premultiplied ARGB8888 `p` as pixel x of a row in `f`.
void write_pixel(VGImageFormat f, uint8_t* row, int x, uint32_t p);
// Premultiplied ARGB8888 of a non-premultiplied RGBA float colour.
uint32_t pack_color(const float c[4]);

// Drawing (vg_draw.cpp).
void draw_path(Context& c, Surface& s, const Path& p, VGbitfield modes, const Matrix& m);
void draw_image(Context& c, Surface& s, const Image& img, const Matrix& m);
void clear_rect(Context& c, Surface& s, int x, int y, int w, int h);
// Appends a path's outline to a cairo context (user coordinates).
void emit_path(cairo_t* cr, const Path& p);
int coords_of(uint8_t segment);

Matrix identity();
Matrix multiply(const Matrix& a, const Matrix& b);

}  // namespace sim::openvg::detail
