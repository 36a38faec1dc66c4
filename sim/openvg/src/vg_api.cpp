// The OpenVG 1.1 entry points: state, matrices, paths, paints, images,
// pixels and fonts. Masking, filters and the path measurements report
// unsupported-format errors: nothing in the system uses them.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "vg_internal.h"

namespace sim::openvg {

using namespace detail;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The calling thread's context and surface, or null (with no context the
// call does nothing).
struct Current {
  // The lock is the first member, so it is taken before the two pointers below are read and
  // released after them. It stays held for the life of the Current object, which is how an entry
  // point keeps handles, objects and pixels steady from lookup to last write. Declare a Current
  // before touching any kit object.
  Lock lock{kit_lock()};
  Context* c = current_context();
  Surface* s = current_surface();
  // True needs both a context and a surface. Functions that touch surface pixels test this
  // operator, while functions that change state or objects test cur.c alone and so run without
  // asking for a surface.
  explicit operator bool() const { return c && s; }
};

// get_param reports this limit and set_param enforces it by dropping the rectangles past it, so
// the two must share the constant.
constexpr int kMaxScissorRects = 32;
constexpr int kMaxDashCount = 16;
// A bound on each side of an image. vgCreateImage tests it before multiplying the sides, which
// keeps the product at 16777216 or less and well inside an int.
constexpr int kMaxImageSize = 4096;
constexpr int kMaxImagePixels = 4096 * 4096;

// Tells vgGeti which parameters may hold a fraction or a value beyond the int range and so need
// clamping and flooring before the cast.
bool is_float_param(VGParamType t) {
  switch (t) {
    case VG_STROKE_LINE_WIDTH: case VG_STROKE_MITER_LIMIT: case VG_STROKE_DASH_PATTERN:
    case VG_STROKE_DASH_PHASE: case VG_TILE_FILL_COLOR: case VG_CLEAR_COLOR: case VG_GLYPH_ORIGIN:
    case VG_COLOR_TRANSFORM_VALUES: case VG_MAX_FLOAT: case VG_MAX_GAUSSIAN_STD_DEVIATION:
      return true;
    default:
      return false;
  }
}

// Sets a context parameter from `count` values (given as doubles).
void set_param(Context& c, VGParamType t, const std::vector<double>& v) {
  // Hands over the value when exactly one was given. Otherwise it sets the error and leaves *out
  // unwritten, so callers must test the result before reading it.
  auto one = [&](double* out) {
    if (v.size() != 1) {
      set_error(VG_ILLEGAL_ARGUMENT_ERROR);
      return false;
    }
    *out = v[0];
    return true;
  };
  // Floors the value, then stores it if it is one of the allowed ones; any other value sets the
  // error and leaves the field as it was. A float setter works too: VG_NON_ZERO + 0.5 floors to
  // VG_NON_ZERO and is accepted.
  auto ienum = [&](VGint* field, std::initializer_list<VGint> allowed) {
    double d;
    if (!one(&d)) return;
    const VGint x = VGint(std::floor(d));
    for (VGint a : allowed)
      if (a == x) {
        *field = x;
        return;
      }
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
  };
  // All or nothing: a count other than n is an error and no element of the field changes.
  auto fixed = [&](float* field, size_t n) {
    if (v.size() != n) {
      set_error(VG_ILLEGAL_ARGUMENT_ERROR);
      return;
    }
    for (size_t i = 0; i < n; ++i) field[i] = float(v[i]);
  };
  double d;
  switch (t) {
    case VG_MATRIX_MODE:
      ienum(&c.matrixMode, {VG_MATRIX_PATH_USER_TO_SURFACE, VG_MATRIX_IMAGE_USER_TO_SURFACE,
                            VG_MATRIX_FILL_PAINT_TO_USER, VG_MATRIX_STROKE_PAINT_TO_USER,
                            VG_MATRIX_GLYPH_USER_TO_SURFACE});
      break;
    case VG_FILL_RULE: ienum(&c.fillRule, {VG_EVEN_ODD, VG_NON_ZERO}); break;
    case VG_IMAGE_QUALITY:
      ienum(&c.imageQuality, {VG_IMAGE_QUALITY_NONANTIALIASED, VG_IMAGE_QUALITY_FASTER, VG_IMAGE_QUALITY_BETTER});
      break;
    case VG_RENDERING_QUALITY:
      ienum(&c.renderingQuality, {VG_RENDERING_QUALITY_NONANTIALIASED, VG_RENDERING_QUALITY_FASTER,
                                  VG_RENDERING_QUALITY_BETTER});
      break;
    case VG_BLEND_MODE:
      ienum(&c.blendMode, {VG_BLEND_SRC, VG_BLEND_SRC_OVER, VG_BLEND_DST_OVER, VG_BLEND_SRC_IN,
                           VG_BLEND_DST_IN, VG_BLEND_MULTIPLY, VG_BLEND_SCREEN, VG_BLEND_DARKEN,
                           VG_BLEND_LIGHTEN, VG_BLEND_ADDITIVE});
      break;
    case VG_IMAGE_MODE:
      ienum(&c.imageMode, {VG_DRAW_IMAGE_NORMAL, VG_DRAW_IMAGE_MULTIPLY, VG_DRAW_IMAGE_STENCIL});
      break;
    case VG_SCISSOR_RECTS: {
      // Four values make one rectangle. Six values are refused before the old list is cleared, so
      // a failed call keeps the previous rectangles. Zero values pass the test and leave an empty
      // list.
      if (v.size() % 4) {
        set_error(VG_ILLEGAL_ARGUMENT_ERROR);
        return;
      }
      c.scissorRects.clear();
      // The first 32 rectangles (128 values) are kept and the rest are dropped without an error.
      for (size_t i = 0; i < v.size() && i < size_t(kMaxScissorRects) * 4; ++i)
        c.scissorRects.push_back(VGint(std::floor(v[i])));
      break;
    }
    case VG_STROKE_LINE_WIDTH: if (one(&d)) c.lineWidth = float(d); break;
    case VG_STROKE_CAP_STYLE: ienum(&c.capStyle, {VG_CAP_BUTT, VG_CAP_ROUND, VG_CAP_SQUARE}); break;
    case VG_STROKE_JOIN_STYLE: ienum(&c.joinStyle, {VG_JOIN_MITER, VG_JOIN_ROUND, VG_JOIN_BEVEL}); break;
    // A miter limit below 1 is raised to 1 and not refused: setting 0.5 stores 1.
    case VG_STROKE_MITER_LIMIT: if (one(&d)) c.miterLimit = float(std::max(1.0, d)); break;
    case VG_STROKE_DASH_PATTERN:
      // The new pattern replaces the old one whole. No values give an empty pattern, and values
      // past the sixteenth are dropped without an error.
      c.dashPattern.clear();
      for (size_t i = 0; i < v.size() && i < size_t(kMaxDashCount); ++i) c.dashPattern.push_back(float(v[i]));
      break;
    case VG_STROKE_DASH_PHASE: if (one(&d)) c.dashPhase = float(d); break;
    case VG_STROKE_DASH_PHASE_RESET: if (one(&d)) c.dashPhaseReset = d != 0; break;
    case VG_TILE_FILL_COLOR: fixed(c.tileFillColor, 4); break;
    case VG_CLEAR_COLOR: fixed(c.clearColor, 4); break;
    case VG_GLYPH_ORIGIN: fixed(c.glyphOrigin, 2); break;
    case VG_MASKING: if (one(&d)) c.masking = d != 0; break;
    case VG_SCISSORING: if (one(&d)) c.scissoring = d != 0; break;
    case VG_PIXEL_LAYOUT: if (one(&d)) c.pixelLayout = VGint(d); break;
    case VG_SCREEN_LAYOUT: break;  // read-only: ignored
    case VG_FILTER_FORMAT_LINEAR: if (one(&d)) c.filterLinear = d != 0; break;
    case VG_FILTER_FORMAT_PREMULTIPLIED: if (one(&d)) c.filterPremultiplied = d != 0; break;
    case VG_FILTER_CHANNEL_MASK: if (one(&d)) c.filterChannelMask = VGint(d); break;
    case VG_COLOR_TRANSFORM: if (one(&d)) c.colorTransform = d != 0; break;
    case VG_COLOR_TRANSFORM_VALUES: fixed(c.colorTransformValues, 8); break;
    case VG_MAX_SCISSOR_RECTS: case VG_MAX_DASH_COUNT: case VG_MAX_KERNEL_SIZE:
    case VG_MAX_SEPARABLE_KERNEL_SIZE: case VG_MAX_COLOR_RAMP_STOPS: case VG_MAX_IMAGE_WIDTH:
    case VG_MAX_IMAGE_HEIGHT: case VG_MAX_IMAGE_PIXELS: case VG_MAX_IMAGE_BYTES: case VG_MAX_FLOAT:
    case VG_MAX_GAUSSIAN_STD_DEVIATION:
      break;  // read-only limits: ignored
    default:
      set_error(VG_ILLEGAL_ARGUMENT_ERROR);
  }
}

// The values of a context parameter; false for an unknown one.
bool get_param(const Context& c, VGParamType t, std::vector<double>* out) {
  // The values come back as doubles because a double holds each 32-bit integer and each float
  // exactly, so one path serves both the integer and the float queries. The vector is emptied
  // first and stays empty for an unknown parameter.
  auto& v = *out;
  v.clear();
  switch (t) {
    case VG_MATRIX_MODE: v = {double(c.matrixMode)}; break;
    case VG_FILL_RULE: v = {double(c.fillRule)}; break;
    case VG_IMAGE_QUALITY: v = {double(c.imageQuality)}; break;
    case VG_RENDERING_QUALITY: v = {double(c.renderingQuality)}; break;
    case VG_BLEND_MODE: v = {double(c.blendMode)}; break;
    case VG_IMAGE_MODE: v = {double(c.imageMode)}; break;
    // The rectangles are stored flat, four numbers each, so two rectangles give a vector size of
    // 8.
    case VG_SCISSOR_RECTS: for (VGint x : c.scissorRects) v.push_back(x); break;
    case VG_STROKE_LINE_WIDTH: v = {c.lineWidth}; break;
    case VG_STROKE_CAP_STYLE: v = {double(c.capStyle)}; break;
    case VG_STROKE_JOIN_STYLE: v = {double(c.joinStyle)}; break;
    case VG_STROKE_MITER_LIMIT: v = {c.miterLimit}; break;
    case VG_STROKE_DASH_PATTERN: for (float x : c.dashPattern) v.push_back(x); break;
    case VG_STROKE_DASH_PHASE: v = {c.dashPhase}; break;
    case VG_STROKE_DASH_PHASE_RESET: v = {double(c.dashPhaseReset)}; break;
    case VG_TILE_FILL_COLOR: v.assign(c.tileFillColor, c.tileFillColor + 4); break;
    case VG_CLEAR_COLOR: v.assign(c.clearColor, c.clearColor + 4); break;
    case VG_GLYPH_ORIGIN: v.assign(c.glyphOrigin, c.glyphOrigin + 2); break;
    case VG_MASKING: v = {double(c.masking)}; break;
    case VG_SCISSORING: v = {double(c.scissoring)}; break;
    case VG_PIXEL_LAYOUT: v = {double(c.pixelLayout)}; break;
    case VG_SCREEN_LAYOUT: v = {double(c.screenLayout)}; break;
    case VG_FILTER_FORMAT_LINEAR: v = {double(c.filterLinear)}; break;
    case VG_FILTER_FORMAT_PREMULTIPLIED: v = {double(c.filterPremultiplied)}; break;
    case VG_FILTER_CHANNEL_MASK: v = {double(c.filterChannelMask)}; break;
    case VG_COLOR_TRANSFORM: v = {double(c.colorTransform)}; break;
    case VG_COLOR_TRANSFORM_VALUES: v.assign(c.colorTransformValues, c.colorTransformValues + 8); break;
    case VG_MAX_SCISSOR_RECTS: v = {double(kMaxScissorRects)}; break;
    case VG_MAX_DASH_COUNT: v = {double(kMaxDashCount)}; break;
    case VG_MAX_KERNEL_SIZE: v = {7}; break;
    case VG_MAX_SEPARABLE_KERNEL_SIZE: v = {15}; break;
    // This must agree with the cut at 32 stops in object_set.
    case VG_MAX_COLOR_RAMP_STOPS: v = {32}; break;
    case VG_MAX_IMAGE_WIDTH: case VG_MAX_IMAGE_HEIGHT: v = {double(kMaxImageSize)}; break;
    case VG_MAX_IMAGE_PIXELS: v = {double(kMaxImagePixels)}; break;
    // Four bytes for each pixel: 16777216 * 4 = 67108864.
    case VG_MAX_IMAGE_BYTES: v = {double(kMaxImagePixels) * 4}; break;
    case VG_MAX_FLOAT: v = {FLT_MAX}; break;
    case VG_MAX_GAUSSIAN_STD_DEVIATION: v = {16}; break;
    default: return false;
  }
  return true;
}

// Widens a caller's array to the doubles that set_param and object_set take. With a count of zero
// the pointer is not read, so it may be null there.
template <typename T>
std::vector<double> to_doubles(VGint count, const T* values) {
  std::vector<double> v;
  for (VGint i = 0; i < count; ++i) v.push_back(double(values[i]));
  return v;
}

// Returns true when the arguments are bad, with the error already set, so callers just return. A
// null pointer passes with a count of zero. The address must be a multiple of 4 whatever the
// count: one ending in 0x2 is refused.
bool bad_vector(VGint count, const void* values) {
  if (count < 0 || (count > 0 && !values) || (reinterpret_cast<uintptr_t>(values) & 3)) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return true;
  }
  return false;
}

// The mode values follow one another, so the subtraction gives the index: 0 path, 1 image, 2 fill
// paint, 3 stroke paint, 4 glyph. The drawing functions use the fixed indices 0, 1 and 4, so the
// order must not change. set_param accepts these five modes and no others, which keeps the index
// in range.
Matrix& current_matrix(Context& c) { return c.matrices[c.matrixMode - VG_MATRIX_PATH_USER_TO_SURFACE]; }

// The image matrix is the one that may hold a perspective transform; the other four must stay
// affine.
bool affine_mode(const Context& c) { return c.matrixMode != VG_MATRIX_IMAGE_USER_TO_SURFACE; }

// Matrices are stored column by column, so elements 2, 5 and 8 form the bottom row. Setting them
// to 0, 0, 1 removes any perspective part, and the image matrix is left as given.
void force_affine(Context& c, Matrix& m) {
  if (affine_mode(c)) {
    m[2] = 0;
    m[5] = 0;
    m[8] = 1;
  }
}

// Like the other *_arg helpers, it sets the error itself when it returns null, so the caller has
// nothing left to do but return. The shared pointer also keeps the object alive for the length of
// the call.
std::shared_ptr<Paint> paint_arg(VGPaint h) {
  auto p = find<Paint>(h, Kind::Paint);
  if (!p) set_error(VG_BAD_HANDLE_ERROR);
  return p;
}

// Adds the object that `make` builds; out of memory is the kit's error.
template <typename Make>
VGHandle create_object(Make make) {
  // Both building the object and entering it in the handle table can run out of memory, so both
  // sit inside the try. The exception is turned into an error code here and does not reach the
  // caller of the API.
  try {
    return add_object(make());
  } catch (const std::bad_alloc&) {
    set_error(VG_OUT_OF_MEMORY_ERROR);
    return VG_INVALID_HANDLE;
  }
}

// Null has two meanings, told apart by the error set: the handle is no image, or the image is
// busy. Pass mayBeInUse for calls that are allowed on a busy image, as vgDestroyImage does.
std::shared_ptr<Image> image_arg(VGImage h, bool mayBeInUse = false) {
  auto img = find<Image>(h, Kind::Image);
  if (!img) {
    set_error(VG_BAD_HANDLE_ERROR);
    return nullptr;
  }
  // An image is busy while a surface has it locked or while it counts as a render target. Reading
  // from it is refused as well as writing to it.
  if (!mayBeInUse && (img->lockedBy || img->targets)) {
    set_error(VG_IMAGE_IN_USE_ERROR);
    return nullptr;
  }
  return img;
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors, flushes, parameters.

VGErrorCode vgGetError() {
  // Takes the plain lock and not a Current because no surface is needed. The error belongs to the
  // context, so it must be read before it is reset, and a second call then answers VG_NO_ERROR.
  // The answer given without a context is not stored anywhere.
  Lock g(kit_lock());
  Context* c = current_context();
  if (!c) return VG_NO_CONTEXT_ERROR;
  VGErrorCode e = c->error;
  c->error = VG_NO_ERROR;
  return e;
}

// Both are empty: they take no lock and set no error, with or without a current context.
void vgFlush() {}
void vgFinish() {}

namespace {

// The scalar setters: vector parameters refuse a single value.
void set_scalar_param(VGParamType type, double value) {
  Current cur;
  if (!cur.c) return;
  // This test has to come before set_param, which would accept one value for some of these. A
  // single 5 given for VG_STROKE_DASH_PATTERN would otherwise replace the whole pattern with one
  // entry.
  if (type == VG_SCISSOR_RECTS || type == VG_STROKE_DASH_PATTERN || type == VG_TILE_FILL_COLOR ||
      type == VG_CLEAR_COLOR || type == VG_GLYPH_ORIGIN || type == VG_COLOR_TRANSFORM_VALUES) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  set_param(*cur.c, type, {value});
}

// The context is tested before the arguments, because an argument error needs a context to be kept
// in.
template <typename T>
void set_vector_param(VGParamType type, VGint count, const T* values) {
  Current cur;
  if (!cur.c || bad_vector(count, values)) return;
  set_param(*cur.c, type, to_doubles(count, values));
}

// The values of a context parameter, for the scalar queries; false when
// there is no context or no such parameter (the error set).
bool param_values(VGParamType type, std::vector<double>* v) {
  // The lock ends with this function. That is enough, since the values in *v are copies and no
  // longer depend on the context.
  Current cur;
  if (!cur.c) return false;
  if (!get_param(*cur.c, type, v)) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return false;
  }
  return true;
}

// The first count values of a parameter into an array, each converted.
template <typename T, typename Convert>
void get_vector_param(VGParamType type, VGint count, T* values, Convert convert) {
  Current cur;
  std::vector<double> v;
  if (!cur.c || bad_vector(count, values)) return;
  // Asking for fewer values than there are is allowed and gives the first ones: a count of 2 for
  // VG_CLEAR_COLOR fills two of its four. Asking for more is an error, and nothing is written to
  // the caller's array.
  if (!get_param(*cur.c, type, &v) || size_t(count) > v.size()) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  for (VGint i = 0; i < count; ++i) values[i] = convert(v[i]);
}

VGfloat as_float(double d) { return VGfloat(d); }
// Rounds down, also below zero: -0.5 becomes -1, where a plain cast would give 0.
VGint floored(double d) { return VGint(std::floor(d)); }

}  // namespace

void vgSetf(VGParamType type, VGfloat value) { set_scalar_param(type, double(value)); }
// An int must go to double and not through float: 16777217 would turn into 16777216 in a float.
void vgSeti(VGParamType type, VGint value) { set_scalar_param(type, double(value)); }
void vgSetfv(VGParamType type, VGint count, const VGfloat* values) { set_vector_param(type, count, values); }
void vgSetiv(VGParamType type, VGint count, const VGint* values) { set_vector_param(type, count, values); }

VGfloat vgGetf(VGParamType type) {
  std::vector<double> v;
  // An empty vector, such as the scissor list with no rectangles, also answers 0, but without
  // setting an error.
  if (!param_values(type, &v) || v.empty()) return 0;
  return VGfloat(v[0]);
}

VGint vgGeti(VGParamType type) {
  std::vector<double> v;
  if (!param_values(type, &v) || v.empty()) return 0;
  // The clamp comes before the cast because converting a double beyond the int range is undefined:
  // VG_MAX_FLOAT reads as 2147483647. Fractions are floored, so -1.5 reads as -2. The other
  // parameters hold whole numbers and are cast as they are.
  return is_float_param(type) ? VGint(std::floor(std::min(v[0], 2147483647.0))) : VGint(v[0]);
}

VGint vgGetVectorSize(VGParamType type) {
  std::vector<double> v;
  // A known but empty parameter and an unknown one both answer 0; just the unknown one sets an
  // error.
  return param_values(type, &v) ? VGint(v.size()) : 0;
}

void vgGetfv(VGParamType type, VGint count, VGfloat* values) { get_vector_param(type, count, values, as_float); }
void vgGetiv(VGParamType type, VGint count, VGint* values) { get_vector_param(type, count, values, floored); }

// ---------------------------------------------------------------------------
// Object parameters.

namespace {

// Picks the class to cast to from o.kind, so that tag must match the object's real type. Returns
// false for a parameter the kind does not have, with *out left empty and no error set: the callers
// decide what that means, and object_set relies on this.
bool object_get(const Object& o, VGint p, std::vector<double>* out) {
  auto& v = *out;
  v.clear();
  switch (o.kind) {
    case Kind::Path: {
      auto& path = static_cast<const Path&>(o);
      switch (p) {
        case VG_PATH_FORMAT: v = {double(path.format)}; return true;
        case VG_PATH_DATATYPE: v = {double(path.datatype)}; return true;
        case VG_PATH_SCALE: v = {path.scale}; return true;
        case VG_PATH_BIAS: v = {path.bias}; return true;
        case VG_PATH_NUM_SEGMENTS: v = {double(path.segments.size())}; return true;
        // Counts single numbers, not points: a move and a line are 2 segments and 4 coordinates.
        case VG_PATH_NUM_COORDS: v = {double(path.coords.size())}; return true;
      }
      return false;
    }
    case Kind::Paint: {
      auto& paint = static_cast<const Paint&>(o);
      switch (p) {
        case VG_PAINT_TYPE: v = {double(paint.type)}; return true;
        case VG_PAINT_COLOR: v.assign(paint.color, paint.color + 4); return true;
        case VG_PAINT_COLOR_RAMP_SPREAD_MODE: v = {double(paint.spread)}; return true;
        case VG_PAINT_COLOR_RAMP_PREMULTIPLIED: v = {double(paint.rampPremultiplied)}; return true;
        // The stops are a flat list with five numbers for each, so the vector size is five times
        // the number of stops.
        case VG_PAINT_COLOR_RAMP_STOPS: v.assign(paint.stops.begin(), paint.stops.end()); return true;
        case VG_PAINT_LINEAR_GRADIENT: v.assign(paint.linear, paint.linear + 4); return true;
        case VG_PAINT_RADIAL_GRADIENT: v.assign(paint.radial, paint.radial + 5); return true;
        case VG_PAINT_PATTERN_TILING_MODE: v = {double(paint.tiling)}; return true;
      }
      return false;
    }
    case Kind::Image: {
      auto& img = static_cast<const Image&>(o);
      switch (p) {
        case VG_IMAGE_FORMAT: v = {double(img.format)}; return true;
        case VG_IMAGE_WIDTH: v = {double(img.width)}; return true;
        case VG_IMAGE_HEIGHT: v = {double(img.height)}; return true;
      }
      return false;
    }
    case Kind::Font:
      if (p == VG_FONT_NUM_GLYPHS) {
        v = {double(static_cast<const Font&>(o).glyphs.size())};
        return true;
      }
      return false;
    default:
      return false;
  }
}

void object_set(Object& o, VGint p, const std::vector<double>& v) {
  if (o.kind != Kind::Paint) {
    // Paths, images and fonts have read-only parameters only.
    std::vector<double> tmp;
    // object_get serves as a test of whether the parameter exists. Writing a known read-only
    // parameter is ignored, and an unknown one is an illegal argument.
    set_error(object_get(o, p, &tmp) ? VG_NO_ERROR : VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  auto& paint = static_cast<Paint&>(o);
  auto fixed = [&](float* f, size_t n) {
    if (v.size() != n) {
      set_error(VG_ILLEGAL_ARGUMENT_ERROR);
      return;
    }
    for (size_t i = 0; i < n; ++i) f[i] = float(v[i]);
  };
  // Stands in as 0 when no value was given. The cases that use it test for a size of exactly 1
  // first, so that 0 is not taken for a real value. Fractions are cut towards zero.
  const VGint i0 = v.empty() ? 0 : VGint(v[0]);
  switch (p) {
    case VG_PAINT_TYPE:
      // A range test is enough because the paint types have consecutive values. A refused value
      // leaves the old type in place.
      if (v.size() != 1 || i0 < VG_PAINT_TYPE_COLOR || i0 > VG_PAINT_TYPE_PATTERN)
        set_error(VG_ILLEGAL_ARGUMENT_ERROR);
      else
        paint.type = i0;
      break;
    case VG_PAINT_COLOR: fixed(paint.color, 4); break;
    case VG_PAINT_COLOR_RAMP_SPREAD_MODE:
      if (v.size() != 1 || i0 < 0x1C00 || i0 > 0x1C02)
        set_error(VG_ILLEGAL_ARGUMENT_ERROR);
      else
        paint.spread = i0;
      break;
    case VG_PAINT_COLOR_RAMP_PREMULTIPLIED:
      if (v.size() != 1) set_error(VG_ILLEGAL_ARGUMENT_ERROR);
      else paint.rampPremultiplied = i0 != 0;
      break;
    case VG_PAINT_COLOR_RAMP_STOPS:
      // A stop takes five numbers, its offset and four colour components. Seven values are refused
      // with the old stops kept, while zero values clear the list.
      if (v.size() % 5) {
        set_error(VG_ILLEGAL_ARGUMENT_ERROR);
        break;
      }
      paint.stops.clear();
      // At most 32 stops, or 160 numbers, are kept; the rest are dropped without an error.
      for (size_t i = 0; i < v.size() && i < 32 * 5; ++i) paint.stops.push_back(float(v[i]));
      break;
    case VG_PAINT_LINEAR_GRADIENT: fixed(paint.linear, 4); break;
    case VG_PAINT_RADIAL_GRADIENT: fixed(paint.radial, 5); break;
    case VG_PAINT_PATTERN_TILING_MODE:
      if (v.size() != 1 || i0 < 0x1D00 || i0 > 0x1D03)
        set_error(VG_ILLEGAL_ARGUMENT_ERROR);
      else
        paint.tiling = i0;
      break;
    default: set_error(VG_ILLEGAL_ARGUMENT_ERROR);
  }
}

// Accepts a handle of any kind, unlike path_arg and the others. object_get and object_set then
// branch on the kind.
std::shared_ptr<Object> object_arg(VGHandle h) {
  auto o = find_object(h);
  if (!o) set_error(VG_BAD_HANDLE_ERROR);
  return o;
}

}  // namespace

namespace {

// The lock taken by Current covers both the lookup and the change, so another thread cannot slip a
// call in between.
void set_object_param(VGHandle object, VGint paramType, const std::vector<double>& v) {
  Current cur;
  if (!cur.c) return;
  if (auto o = object_arg(object)) object_set(*o, paramType, v);
}

template <typename T>
void set_object_vector(VGHandle object, VGint paramType, VGint count, const T* values) {
  Current cur;
  if (!cur.c || bad_vector(count, values)) return;
  if (auto o = object_arg(object)) object_set(*o, paramType, to_doubles(count, values));
}

// The values of an object's parameter, for the scalar queries; false when
// there is no context, no such object or no such parameter (the error set).
bool object_values(VGHandle object, VGint paramType, std::vector<double>* v) {
  Current cur;
  if (!cur.c) return false;
  auto o = object_arg(object);
  if (!o) return false;
  // object_get sets no error itself, so the missing parameter is reported here.
  if (!object_get(*o, paramType, v)) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return false;
  }
  return true;
}

// The object counterpart of get_vector_param, with the same rule for the count: up to the
// parameter's size, else an error with nothing written.
template <typename T, typename Convert>
void get_object_vector(VGHandle object, VGint paramType, VGint count, T* values, Convert convert) {
  Current cur;
  if (!cur.c || bad_vector(count, values)) return;
  auto o = object_arg(object);
  std::vector<double> v;
  if (!o) return;
  if (!object_get(*o, paramType, &v) || size_t(count) > v.size()) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  for (VGint i = 0; i < count; ++i) values[i] = convert(v[i]);
}

}  // namespace

void vgSetParameterf(VGHandle object, VGint paramType, VGfloat value) {
  set_object_param(object, paramType, {double(value)});
}
void vgSetParameteri(VGHandle object, VGint paramType, VGint value) {
  set_object_param(object, paramType, {double(value)});
}
void vgSetParameterfv(VGHandle object, VGint paramType, VGint count, const VGfloat* values) {
  set_object_vector(object, paramType, count, values);
}
void vgSetParameteriv(VGHandle object, VGint paramType, VGint count, const VGint* values) {
  set_object_vector(object, paramType, count, values);
}

VGfloat vgGetParameterf(VGHandle object, VGint paramType) {
  std::vector<double> v;
  if (!object_values(object, paramType, &v) || v.empty()) return 0;
  return VGfloat(v[0]);
}

VGint vgGetParameteri(VGHandle object, VGint paramType) {
  std::vector<double> v;
  if (!object_values(object, paramType, &v) || v.empty()) return 0;
  // Floored like the vector form, so that both integer queries agree on a negative fraction: -0.5
  // gives -1.
  return VGint(std::floor(v[0]));
}

VGint vgGetParameterVectorSize(VGHandle object, VGint paramType) {
  std::vector<double> v;
  return object_values(object, paramType, &v) ? VGint(v.size()) : 0;
}

void vgGetParameterfv(VGHandle object, VGint paramType, VGint count, VGfloat* values) {
  get_object_vector(object, paramType, count, values, as_float);
}
void vgGetParameteriv(VGHandle object, VGint paramType, VGint count, VGint* values) {
  get_object_vector(object, paramType, count, values, floored);
}

// ---------------------------------------------------------------------------
// Matrices.

void vgLoadIdentity() {
  Current cur;
  // Affects just the matrix chosen by VG_MATRIX_MODE; the other four keep their values.
  if (cur.c) current_matrix(*cur.c) = identity();
}

namespace {

// A caller's 3 x 3 matrix: present and 4-byte aligned, else the error.
bool matrix_ok(const VGfloat* m) {
  if (!m || (reinterpret_cast<uintptr_t>(m) & 3)) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return false;
  }
  return true;
}

// Multiplies the current matrix by `by` on the right.
void post_multiply(const Matrix& by) {
  // Multiplying on the right makes the new step act on a point before the steps already there.
  // After a translation by (10, 0) and then a scale by 2, the point (1, 0) first becomes (2, 0)
  // and then lands at (12, 0). The matrices passed in have the bottom row 0, 0, 1, so an affine
  // matrix stays affine with no call to force_affine.
  Current cur;
  if (!cur.c) return;
  Matrix& m = current_matrix(*cur.c);
  m = multiply(m, by);
}

}  // namespace

void vgLoadMatrix(const VGfloat* m) {
  Current cur;
  if (!cur.c || !matrix_ok(m)) return;
  Matrix& dst = current_matrix(*cur.c);
  memcpy(dst.data(), m, sizeof(float) * 9);
  // Must follow the copy, since it overwrites the caller's elements 2, 5 and 8 for every mode but
  // the image one.
  force_affine(*cur.c, dst);
}

void vgGetMatrix(VGfloat* m) {
  Current cur;
  if (!cur.c || !matrix_ok(m)) return;
  memcpy(m, current_matrix(*cur.c).data(), sizeof(float) * 9);
}

void vgMultMatrix(const VGfloat* m) {
  Current cur;
  if (!cur.c || !matrix_ok(m)) return;
  Matrix b;
  memcpy(b.data(), m, sizeof(float) * 9);
  // The caller's bottom row is dropped before the product. Done afterwards only, its elements
  // would already have mixed into the other six.
  force_affine(*cur.c, b);
  Matrix& dst = current_matrix(*cur.c);
  dst = multiply(dst, b);
  force_affine(*cur.c, dst);
}

// The shifts sit at elements 6 and 7, the third column, because the nine numbers run column by
// column.
void vgTranslate(VGfloat tx, VGfloat ty) { post_multiply(Matrix{1, 0, 0, 0, 1, 0, tx, ty, 1}); }
void vgScale(VGfloat sx, VGfloat sy) { post_multiply(Matrix{sx, 0, 0, 0, sy, 0, 0, 0, 1}); }
// With this layout x becomes x + shx * y and y becomes y + shy * x.
void vgShear(VGfloat shx, VGfloat shy) { post_multiply(Matrix{1, shy, 0, shx, 1, 0, 0, 0, 1}); }

// The angle is in degrees, and a positive one turns the x axis towards the y axis: at 90 the
// cosine is about 0 and the sine 1, so (1, 0) goes to about (0, 1).
void vgRotate(VGfloat angle) {
  const float a = float(angle * M_PI / 180.0);
  const float c = std::cos(a), s = std::sin(a);
  post_multiply(Matrix{c, s, 0, -s, c, 0, 0, 0, 1});
}

// ---------------------------------------------------------------------------
// Masking (not supported by this kit) and clearing.

namespace {
// What the mask functions answer: with a context, an error.
void fail_with_context(VGErrorCode error) {
  // Without a context the call stays silent, as elsewhere. The mask functions below share this and
  // differ in the code they pass.
  Current cur;
  if (cur.c) set_error(error);
}
}  // namespace

void vgMask(VGHandle, VGMaskOperation, VGint, VGint, VGint, VGint) { fail_with_context(VG_UNSUPPORTED_IMAGE_FORMAT_ERROR); }

void vgClear(VGint x, VGint y, VGint width, VGint height) {
  Current cur;
  // Needs a surface as well as a context, because the clear goes to surface pixels.
  if (!cur) return;
  if (width <= 0 || height <= 0) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // The rectangle is passed on as the caller gave it, so part of it may lie outside the surface at
  // this point.
  clear_rect(*cur.c, *cur.s, x, y, width, height);
}

void vgRenderToMask(VGPath, VGbitfield, VGMaskOperation) { fail_with_context(VG_UNSUPPORTED_IMAGE_FORMAT_ERROR); }

VGMaskLayer vgCreateMaskLayer(VGint, VGint) {
  // No mask layer is ever created, so no handle can name one. That is why the functions below that
  // take a layer answer with a bad handle.
  fail_with_context(VG_UNSUPPORTED_IMAGE_FORMAT_ERROR);
  return VG_INVALID_HANDLE;
}

void vgDestroyMaskLayer(VGMaskLayer) { fail_with_context(VG_BAD_HANDLE_ERROR); }
void vgFillMaskLayer(VGMaskLayer, VGint, VGint, VGint, VGint, VGfloat) { fail_with_context(VG_BAD_HANDLE_ERROR); }
void vgCopyMask(VGMaskLayer, VGint, VGint, VGint, VGint, VGint, VGint) { fail_with_context(VG_BAD_HANDLE_ERROR); }

// ---------------------------------------------------------------------------
// Paths.

namespace {

// The lookup includes the kind, so a handle of a live paint or image is refused here just as an
// unknown one is.
std::shared_ptr<Path> path_arg(VGPath h) {
  auto p = find<Path>(h, Kind::Path);
  if (!p) set_error(VG_BAD_HANDLE_ERROR);
  return p;
}

// Size in bytes of one stored coordinate. The 32-bit integer and the float types share the last
// answer, 4. It also serves as the alignment asked of the caller's data.
int datatype_size(VGint t) { return t == VG_PATH_DATATYPE_S_8 ? 1 : t == VG_PATH_DATATYPE_S_16 ? 2 : 4; }

// Gives coordinate number i, not byte i, in user units: raw value times scale plus bias. A signed
// byte of -16 with scale 0.5 and bias 1 gives -7. Paths keep these finished floats, so scale and
// bias must not be applied again later.
float read_coord(const Path& p, const uint8_t* data, size_t i) {
  switch (p.datatype) {
    case VG_PATH_DATATYPE_S_8: return float(int8_t(data[i])) * p.scale + p.bias;
    case VG_PATH_DATATYPE_S_16: {
      int16_t v;
      memcpy(&v, data + 2 * i, 2);
      return float(v) * p.scale + p.bias;
    }
    case VG_PATH_DATATYPE_S_32: {
      int32_t v;
      memcpy(&v, data + 4 * i, 4);
      return float(v) * p.scale + p.bias;
    }
    default: {
      float v;
      memcpy(&v, data + 4 * i, 4);
      return v * p.scale + p.bias;
    }
  }
}

}  // namespace

namespace detail {
// Appends segments to a path; shared with the VGU functions. The error to
// report, or VG_NO_ERROR.
VGErrorCode append_path_data(Path& p, VGint numSegments, const VGubyte* segments, const void* data) {
  // All checks come before the first push, so an argument that is refused leaves the path as it
  // was. The function returns the error and does not set it, so its caller must report it.
  if (!(p.caps & VG_PATH_CAPABILITY_APPEND_TO)) return VG_PATH_CAPABILITY_ERROR;
  // The data pointer is required even when the segments take no coordinates. Its address must be a
  // multiple of the coordinate size, so 16-bit data at an odd address is refused.
  if (numSegments <= 0 || !segments || !data ||
      (reinterpret_cast<uintptr_t>(data) % datatype_size(p.datatype)))
    return VG_ILLEGAL_ARGUMENT_ERROR;
  size_t n = 0;
  // Adds up how many coordinates the data must hold while checking each command. A move, a cubic
  // and a close take 2 + 6 + 0 = 8. The count comes from the segments alone, so the caller must
  // supply that many.
  for (VGint i = 0; i < numSegments; ++i) {
    const int k = coords_of(segments[i]);
    if (k < 0 || segments[i] > (VG_LCWARC_TO | VG_RELATIVE)) return VG_ILLEGAL_ARGUMENT_ERROR;
    n += size_t(k);
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (VGint i = 0; i < numSegments; ++i) p.segments.push_back(segments[i]);
  for (size_t i = 0; i < n; ++i) p.coords.push_back(read_coord(p, bytes, i));
  return VG_NO_ERROR;
}
}  // namespace detail

VGPath vgCreatePath(VGint pathFormat, VGPathDatatype datatype, VGfloat scale, VGfloat bias,
                    VGint /*segmentCapacityHint*/, VGint /*coordCapacityHint*/, VGbitfield capabilities) {
  Current cur;
  if (!cur.c) return VG_INVALID_HANDLE;
  if (pathFormat != VG_PATH_FORMAT_STANDARD) {
    set_error(VG_UNSUPPORTED_PATH_FORMAT_ERROR);
    return VG_INVALID_HANDLE;
  }
  // The range test relies on the datatypes having consecutive values. A scale of 0 is refused
  // because it would place every coordinate at the bias.
  if (datatype < VG_PATH_DATATYPE_S_8 || datatype > VG_PATH_DATATYPE_F || scale == 0) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return VG_INVALID_HANDLE;
  }
  return create_object([&] {
    auto p = std::make_shared<Path>();
    p->format = pathFormat;
    p->datatype = datatype;
    p->scale = scale;
    p->bias = bias;
    // Bits that name no capability are dropped without an error.
    p->caps = capabilities & VG_PATH_CAPABILITY_ALL;
    return p;
  });
}

void vgClearPath(VGPath path, VGbitfield capabilities) {
  Current cur;
  if (!cur.c) return;
  if (auto p = path_arg(path)) {
    // Format, datatype, scale and bias stay as created. The capabilities are replaced and not
    // narrowed, so this call can give back ones that vgRemovePathCapabilities took away.
    p->segments.clear();
    p->coords.clear();
    p->caps = capabilities & VG_PATH_CAPABILITY_ALL;
  }
}

void vgDestroyPath(VGPath path) {
  Current cur;
  if (!cur.c) return;
  // Gives up the handle. A glyph that was set to this path holds a shared pointer of its own and
  // can still be drawn.
  if (path_arg(path)) remove_object(path);
}

void vgRemovePathCapabilities(VGPath path, VGbitfield capabilities) {
  Current cur;
  if (!cur.c) return;
  if (auto p = path_arg(path)) p->caps &= ~capabilities;
}

VGbitfield vgGetPathCapabilities(VGPath path) {
  Current cur;
  if (!cur.c) return 0;
  auto p = path_arg(path);
  return p ? p->caps : 0;
}

void vgAppendPath(VGPath dstPath, VGPath srcPath) {
  Current cur;
  if (!cur.c) return;
  auto d = path_arg(dstPath);
  auto s = path_arg(srcPath);
  if (!d || !s) return;
  // The two paths need different capabilities: one to be appended to, the other to be read from.
  if (!(d->caps & VG_PATH_CAPABILITY_APPEND_TO) || !(s->caps & VG_PATH_CAPABILITY_APPEND_FROM)) {
    set_error(VG_PATH_CAPABILITY_ERROR);
    return;
  }
  // Source and destination may be the same path. Inserting a vector's own range into itself is
  // undefined, so the source is copied first.
  const auto segs = s->segments;
  const auto coords = s->coords;
  d->segments.insert(d->segments.end(), segs.begin(), segs.end());
  // Coordinates are already scaled and biased floats, so paths of different datatypes can be
  // joined without converting.
  for (float v : coords) d->coords.push_back(v);
}

void vgAppendPathData(VGPath dstPath, VGint numSegments, const VGubyte* pathSegments, const void* pathData) {
  Current cur;
  if (!cur.c) return;
  auto p = path_arg(dstPath);
  if (!p) return;
  // Growing the path can run out of memory; the exception is turned into the kit's error here.
  try {
    const VGErrorCode e = append_path_data(*p, numSegments, pathSegments, pathData);
    if (e) set_error(e);
  } catch (const std::bad_alloc&) {
    set_error(VG_OUT_OF_MEMORY_ERROR);
  }
}

void vgModifyPathCoords(VGPath dstPath, VGint startIndex, VGint numSegments, const void* pathData) {
  Current cur;
  if (!cur.c) return;
  auto p = path_arg(dstPath);
  if (!p) return;
  if (!(p->caps & VG_PATH_CAPABILITY_MODIFY)) {
    set_error(VG_PATH_CAPABILITY_ERROR);
    return;
  }
  // The start is known not to be negative before it is converted, and the sum is made in size_t,
  // where two ints cannot overflow it.
  if (!pathData || startIndex < 0 || numSegments <= 0 ||
      size_t(startIndex) + size_t(numSegments) > p->segments.size() ||
      (reinterpret_cast<uintptr_t>(pathData) % datatype_size(p->datatype))) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // Coordinates lie in one flat list, so the place of a segment is the sum of the counts before
  // it. For a move, a line and a cubic, with start 1 and two segments, first is 2 and n is 2 + 6 =
  // 8: coordinates 2 to 9 are replaced. The commands themselves do not change.
  size_t first = 0, n = 0;
  for (VGint i = 0; i < startIndex; ++i) first += size_t(coords_of(p->segments[size_t(i)]));
  for (VGint i = startIndex; i < startIndex + numSegments; ++i) n += size_t(coords_of(p->segments[size_t(i)]));
  const auto* bytes = static_cast<const uint8_t*>(pathData);
  for (size_t i = 0; i < n; ++i) p->coords[first + i] = read_coord(*p, bytes, i);
}

void vgTransformPath(VGPath dstPath, VGPath srcPath) {
  Current cur;
  if (!cur.c) return;
  // Handles are checked first, so a bad one is reported as such, and the unsupported error is kept
  // for valid paths.
  if (path_arg(dstPath) && path_arg(srcPath)) set_error(VG_UNSUPPORTED_PATH_FORMAT_ERROR);
}

VGboolean vgInterpolatePath(VGPath dstPath, VGPath startPath, VGPath endPath, VGfloat) {
  Current cur;
  if (!cur.c) return VG_FALSE;
  if (path_arg(dstPath) && path_arg(startPath) && path_arg(endPath))
    set_error(VG_UNSUPPORTED_PATH_FORMAT_ERROR);
  return VG_FALSE;
}

VGfloat vgPathLength(VGPath path, VGint, VGint) {
  Current cur;
  if (!cur.c) return -1;
  if (path_arg(path)) set_error(VG_UNSUPPORTED_PATH_FORMAT_ERROR);
  // Returns -1 in each case, which cannot be mistaken for a length.
  return -1;
}

void vgPointAlongPath(VGPath path, VGint, VGint, VGfloat, VGfloat*, VGfloat*, VGfloat*, VGfloat*) {
  Current cur;
  if (!cur.c) return;
  if (path_arg(path)) set_error(VG_UNSUPPORTED_PATH_FORMAT_ERROR);
}

namespace {

void path_bounds(VGPath path, VGbitfield cap, bool transformed, VGfloat* minX, VGfloat* minY,
                 VGfloat* width, VGfloat* height) {
  Current cur;
  if (!cur.c) return;
  auto p = path_arg(path);
  if (!p) return;
  // The capability tested depends on the caller, since plain and transformed bounds have separate
  // bits.
  if (!(p->caps & cap)) {
    set_error(VG_PATH_CAPABILITY_ERROR);
    return;
  }
  if (!minX || !minY || !width || !height) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // An empty path is no error: the negative width and height tell it apart from a path that is a
  // single point, whose size is 0 x 0.
  if (p->segments.empty()) {
    *minX = 0;
    *minY = 0;
    *width = -1;
    *height = -1;
    return;
  }
  // A 1 x 1 surface is all that is needed, because cairo is used here for geometry and nothing is
  // painted.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  if (transformed) {
    // Uses the path matrix whatever the current matrix mode is.
    const Matrix& m = cur.c->matrices[0];
    cairo_matrix_t cm;
    // cairo wants the x column, the y column and then the shift. Elements 2, 5 and 8 are skipped,
    // which loses nothing because this matrix is kept affine.
    cairo_matrix_init(&cm, m[0], m[1], m[3], m[4], m[6], m[7]);
    cairo_set_matrix(cr, &cm);
  }
  // cairo transforms points as they are added, so the matrix must be set before this call. The
  // matrix is then reset before the extents are read; otherwise cairo would map them back and undo
  // the transform.
  emit_path(cr, *p);
  double x1, y1, x2, y2;
  // Extents in device space (the transform applied) or user space.
  cairo_identity_matrix(cr);
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  *minX = VGfloat(x1);
  *minY = VGfloat(y1);
  *width = VGfloat(x2 - x1);
  *height = VGfloat(y2 - y1);
}

}  // namespace

void vgPathBounds(VGPath path, VGfloat* minX, VGfloat* minY, VGfloat* width, VGfloat* height) {
  path_bounds(path, VG_PATH_CAPABILITY_PATH_BOUNDS, false, minX, minY, width, height);
}

void vgPathTransformedBounds(VGPath path, VGfloat* minX, VGfloat* minY, VGfloat* width, VGfloat* height) {
  path_bounds(path, VG_PATH_CAPABILITY_PATH_TRANSFORMED_BOUNDS, true, minX, minY, width, height);
}

void vgDrawPath(VGPath path, VGbitfield paintModes) {
  Current cur;
  if (!cur) return;
  auto p = path_arg(path);
  if (!p) return;
  // Refuses unknown bits. A value of 0 passes this test.
  if (paintModes & ~(VG_FILL_PATH | VG_STROKE_PATH)) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // Index 0 is the path matrix, whichever matrix the caller is editing at the moment.
  draw_path(*cur.c, *cur.s, *p, paintModes, cur.c->matrices[0]);
}

// ---------------------------------------------------------------------------
// Paints.

VGPaint vgCreatePaint() {
  Current cur;
  if (!cur.c) return VG_INVALID_HANDLE;
  return create_object([] { return std::make_shared<Paint>(); });
}

void vgDestroyPaint(VGPaint paint) {
  Current cur;
  if (!cur.c) return;
  // A context that has this paint set holds a shared pointer to it, so the paint lives on there
  // after its handle is gone.
  if (paint_arg(paint)) remove_object(paint);
}

void vgSetPaint(VGPaint paint, VGbitfield paintModes) {
  Current cur;
  if (!cur.c) return;
  std::shared_ptr<Paint> p;
  // The invalid handle is a legal argument here: p stays null and the chosen slots are emptied. A
  // handle that is not a paint is an error and changes neither slot.
  if (paint != VG_INVALID_HANDLE) {
    p = paint_arg(paint);
    if (!p) return;
  }
  if (!paintModes || (paintModes & ~(VG_FILL_PATH | VG_STROKE_PATH))) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // The object and its handle must change together, since drawing needs the one and vgGetPaint
  // answers with the other. Both bits may be given, which sets one paint for fill and stroke.
  if (paintModes & VG_FILL_PATH) {
    cur.c->fillPaint = p;
    cur.c->fillPaintHandle = paint;
  }
  if (paintModes & VG_STROKE_PATH) {
    cur.c->strokePaint = p;
    cur.c->strokePaintHandle = paint;
  }
}

VGPaint vgGetPaint(VGPaintMode paintMode) {
  Current cur;
  if (!cur.c) return VG_INVALID_HANDLE;
  if (paintMode == VGPaintMode(VG_FILL_PATH)) return cur.c->fillPaint ? cur.c->fillPaintHandle : 0;
  if (paintMode == VGPaintMode(VG_STROKE_PATH)) return cur.c->strokePaint ? cur.c->strokePaintHandle : 0;
  set_error(VG_ILLEGAL_ARGUMENT_ERROR);
  return VG_INVALID_HANDLE;
}

void vgSetColor(VGPaint paint, VGuint rgba) {
  Current cur;
  if (!cur.c) return;
  auto p = paint_arg(paint);
  if (!p) return;
  // Red is in the top byte and alpha in the lowest: 0xFF800040 gives 1, about 0.502, 0 and about
  // 0.251. The paint type is left alone.
  for (int i = 0; i < 4; ++i) p->color[i] = float((rgba >> (24 - 8 * i)) & 0xFF) / 255.f;
}

VGuint vgGetColor(VGPaint paint) {
  Current cur;
  if (!cur.c) return 0;
  auto p = paint_arg(paint);
  if (!p) return 0;
  VGuint v = 0;
  for (int i = 0; i < 4; ++i) {
    // vgSetParameterfv stores components unclamped, so they are limited to 0 to 1 here: 1.5 reads
    // back as 255. Without this a large component would spill into its neighbour's bits. A
    // component of 0.5 is 127.5 and rounds to 128.
    float f = p->color[i] < 0 ? 0 : p->color[i] > 1 ? 1 : p->color[i];
    v |= VGuint(std::lround(f * 255.f)) << (24 - 8 * i);
  }
  return v;
}

void vgPaintPattern(VGPaint paint, VGImage pattern) {
  Current cur;
  if (!cur.c) return;
  auto p = paint_arg(paint);
  if (!p) return;
  // The invalid handle removes the pattern, which also drops the paint's hold on the old image.
  if (pattern == VG_INVALID_HANDLE) {
    p->pattern = nullptr;
    p->patternHandle = 0;
    return;
  }
  auto img = image_arg(pattern);
  if (!img) return;
  // The paint shares ownership, so the image's pixels stay until the paint lets go, even after
  // vgDestroyImage. The paint type is not changed by this call.
  p->pattern = img;
  p->patternHandle = pattern;
}

// ---------------------------------------------------------------------------
// Images and pixels.

VGImage vgCreateImage(VGImageFormat format, VGint width, VGint height, VGbitfield allowedQuality) {
  Current cur;
  if (!cur.c) return VG_INVALID_HANDLE;
  if (!format_valid(format)) {
    set_error(VG_UNSUPPORTED_IMAGE_FORMAT_ERROR);
    return VG_INVALID_HANDLE;
  }
  // The order matters: with both sides known to be 4096 or less, width * height cannot overflow an
  // int. The quality argument must have at least one of its three low bits set and no other bit.
  if (width <= 0 || height <= 0 || width > kMaxImageSize || height > kMaxImageSize ||
      width * height > kMaxImagePixels || !(allowedQuality & 7) || (allowedQuality & ~7u)) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return VG_INVALID_HANDLE;
  }
  return create_object([&] {
    auto img = std::make_shared<Image>();
    img->format = format;
    img->width = width;
    img->height = height;
    img->quality = allowedQuality;
    // Pixels live in a store apart from the image record, so that child images can share them with
    // their parent.
    img->store = std::make_shared<ImageStore>();
    img->store->width = width;
    img->store->height = height;
    // The pixels start as zero words, whatever the format.
    img->store->px.assign(size_t(width) * height, 0);
    return img;
  });
}

void vgDestroyImage(VGImage image) {
  Current cur;
  if (!cur.c) return;
  // A busy image may be destroyed too: the handle goes, and whoever still holds a shared pointer
  // keeps the pixels.
  if (image_arg(image, true)) remove_object(image);
}

namespace {

// Clips a w x h rectangle at (x, y) of an area of aw x ah; *dx, *dy receive
// the offset of the kept part inside the rectangle. False when nothing is left.
bool clip(int& x, int& y, int& w, int& h, int aw, int ah, int* dx, int* dy) {
  *dx = 0;
  *dy = 0;
  // Cuts the left side and records how much was cut. With x = -3, w = 10 and an area 5 wide, *dx
  // is 3, w becomes 7 and x becomes 0; the right-hand cut below then makes w 5. Callers use the
  // offsets to skip the same part of their own data.
  if (x < 0) {
    *dx = -x;
    w += x;
    x = 0;
  }
  if (y < 0) {
    *dy = -y;
    h += y;
    y = 0;
  }
  // The sum is made in 64 bits because x + w may exceed an int.
  if (x + int64_t(w) > aw) w = aw - x;
  if (y + int64_t(h) > ah) h = ah - y;
  // A rectangle wholly outside ends up with a zero or negative size, since aw - x is not positive
  // for x at or past the edge.
  return w > 0 && h > 0;
}

bool data_args_ok(const void* data, VGImageFormat fmt, VGint width, VGint height) {
  if (!format_valid(fmt)) {
    set_error(VG_UNSUPPORTED_IMAGE_FORMAT_ERROR);
    return false;
  }
  const int bits = format_bits(fmt);
  // Alignment follows the pixel size: 4 bytes for 32-bit formats, 2 for 16-bit ones, none for the
  // smaller ones. The stride is not examined here.
  const uintptr_t align = bits >= 32 ? 4 : bits == 16 ? 2 : 1;
  if (!data || width <= 0 || height <= 0 || (reinterpret_cast<uintptr_t>(data) % align)) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return false;
  }
  return true;
}

// What a pixel becomes when stored in format `f`.
uint32_t held_by(VGImageFormat f, uint32_t p) {
  // Writes the pixel into a small scratch buffer and reads it back, so whatever the format cannot
  // hold is lost at once. An image stored as 32-bit words thus shows the same colours as one
  // really kept in its format.
  uint8_t t[4] = {};
  write_pixel(f, t, 0, p);
  return read_pixel(f, t, 0);
}

// The two pixel areas the pixel functions move pixels between: an image,
// which keeps what its format holds, and the surface, which keeps a pixel
// as it is.
struct ImageArea {
  // A reference, so the area must not outlive the image. Both area types offer the same four
  // methods, which is what the templates below rely on.
  const Image& img;
  int width() const { return img.width; }
  int height() const { return img.height; }
  uint32_t* at(int x, int y) const { return img.pixel(x, y); }
  uint32_t keep(uint32_t p) const { return held_by(img.format, p); }
};

struct SurfaceArea {
  Surface& s;
  int width() const { return s.width; }
  int height() const { return s.height; }
  // Memory of the surface's VG pixel (x, y).
  uint32_t* at(int x, int y) const {
    // Turns the upside-down row number into memory: in a surface 100 high, y = 0 is row 99. The
    // stride counts bytes and may be larger than a row of pixels, so the step is made on a byte
    // pointer and x is added after the cast back.
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(s.px) + size_t(s.height - 1 - y) * s.stride) + x;
  }
  uint32_t keep(uint32_t p) const { return p; }
};

// Stores caller data of format `fmt` into the area's w x h rectangle at
// (x, y), clipped to the area.
template <typename Area>
void store_data(const Area& area, const void* data, VGint stride, VGImageFormat fmt, int x, int y, int w, int h) {
  int dx, dy;
  // dx and dy are positions in the caller's data. With x = -2 the first two pixels of each row are
  // skipped, and data pixel 2 lands in column 0, so the picture is cut and not shifted.
  if (!clip(x, y, w, h, area.width(), area.height(), &dx, &dy)) return;
  for (int j = 0; j < h; ++j) {
    // The row offset is signed, so a negative stride walks upwards through memory from the first
    // row.
    const uint8_t* row = static_cast<const uint8_t*>(data) + ptrdiff_t(dy + j) * stride;
    // read_pixel takes a pixel index and not a byte address, so formats with several pixels in a
    // byte work as well.
    for (int i = 0; i < w; ++i) *area.at(x + i, y + j) = area.keep(read_pixel(fmt, row, dx + i));
  }
}

// Writes the area's w x h rectangle at (x, y), clipped to the area, into
// caller memory of format `fmt`.
template <typename Area>
void fetch_data(const Area& area, void* data, VGint stride, VGImageFormat fmt, int x, int y, int w, int h) {
  int dx, dy;
  // The parts of the caller's memory that match pixels outside the area are left as they were, not
  // filled.
  if (!clip(x, y, w, h, area.width(), area.height(), &dx, &dy)) return;
  for (int j = 0; j < h; ++j) {
    uint8_t* row = static_cast<uint8_t*>(data) + ptrdiff_t(dy + j) * stride;
    for (int i = 0; i < w; ++i) write_pixel(fmt, row, dx + i, *area.at(x + i, y + j));
  }
}

// Copies a w x h rectangle from (sx, sy) of one area to (dx, dy) of another
// (or the same): every pixel whose source and destination lie inside
// moves; all are read before any is written, so overlapping copies work.
template <typename Dst, typename Src>
void copy_pixels(const Dst& dst, int dx, int dy, const Src& src, int sx, int sy, int w, int h) {
  // The first pass gathers the source pixels and marks in `have` which ones exist. With sx = -1,
  // column 0 has no source, so the destination pixel for it keeps its old value and is not
  // cleared.
  std::vector<uint32_t> tmp(size_t(w) * h, 0);
  std::vector<bool> have(tmp.size(), false);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      if (sx + i >= 0 && sy + j >= 0 && sx + i < src.width() && sy + j < src.height()) {
        tmp[size_t(j) * w + i] = *src.at(sx + i, sy + j);
        have[size_t(j) * w + i] = true;
      }
  // The second pass tests the destination bounds by itself, because a valid source pixel may still
  // fall outside. Each pixel goes through dst.keep(), so an image stores what its format can hold.
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      if (have[size_t(j) * w + i] && dx + i >= 0 && dy + j >= 0 && dx + i < dst.width() && dy + j < dst.height())
        *dst.at(dx + i, dy + j) = dst.keep(tmp[size_t(j) * w + i]);
}

// A width and height of a pixel function: positive, else the error.
bool size_ok(VGint width, VGint height) {
  if (width <= 0 || height <= 0) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return false;
  }
  return true;
}

}  // namespace

void vgClearImage(VGImage image, VGint x, VGint y, VGint width, VGint height) {
  Current cur;
  if (!cur.c) return;
  auto img = image_arg(image);
  if (!img || !size_ok(width, height)) return;
  int dx, dy;
  // The offsets are not used afterwards: a single colour has no source position to skip to.
  if (!clip(x, y, width, height, img->width, img->height, &dx, &dy)) return;
  // Through the image's own format, as a stored pixel would be.
  const uint32_t px = held_by(img->format, pack_color(cur.c->clearColor));
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) *img->pixel(x + i, y + j) = px;
}

void vgImageSubData(VGImage image, const void* data, VGint dataStride, VGImageFormat dataFormat,
                    VGint x, VGint y, VGint width, VGint height) {
  Current cur;
  if (!cur.c) return;
  auto img = image_arg(image);
  // The handle is checked before the data, which decides the error reported when both are bad.
  if (!img || !data_args_ok(data, dataFormat, width, height)) return;
  store_data(ImageArea{*img}, data, dataStride, dataFormat, x, y, width, height);
}

void vgGetImageSubData(VGImage image, void* data, VGint dataStride, VGImageFormat dataFormat,
                       VGint x, VGint y, VGint width, VGint height) {
  Current cur;
  if (!cur.c) return;
  auto img = image_arg(image);
  if (!img || !data_args_ok(data, dataFormat, width, height)) return;
  fetch_data(ImageArea{*img}, data, dataStride, dataFormat, x, y, width, height);
}

VGImage vgChildImage(VGImage parent, VGint x, VGint y, VGint width, VGint height) {
  Current cur;
  if (!cur.c) return VG_INVALID_HANDLE;
  auto p = image_arg(parent);
  if (!p) return VG_INVALID_HANDLE;
  // A child must lie wholly inside its parent and is not clipped. The sums are made in 64 bits so
  // that large arguments cannot wrap round and pass.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + int64_t(width) > p->width ||
      y + int64_t(height) > p->height) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return VG_INVALID_HANDLE;
  }
  // Copying the record copies the pointer to the store, not the pixels, so drawing into the child
  // shows in the parent and the other way round.
  auto child = std::make_shared<Image>(*p);
  child->width = width;
  child->height = height;
  // Offsets count from the store's corner, not the parent's: a child at x = 5 of an image at 10
  // gets 15. A child of a child therefore finds its pixels without going through its ancestors.
  child->ox = p->ox + x;
  child->oy = p->oy + y;
  child->parent = parent;
  child->lockedBy = nullptr;
  child->targets = 0;
  return add_object(child);
}

VGImage vgGetParent(VGImage image) {
  Current cur;
  if (!cur.c) return VG_INVALID_HANDLE;
  auto img = image_arg(image);
  if (!img) return VG_INVALID_HANDLE;
  // The closest ancestor still alive, else the image itself.
  VGImage p = img->parent;
  while (p) {
    auto o = find<Image>(p, Kind::Image);
    if (o) return p;
    break;
  }
  return image;
}

void vgCopyImage(VGImage dst, VGint dx, VGint dy, VGImage src, VGint sx, VGint sy, VGint width,
                 VGint height, VGboolean /*dither*/) {
  Current cur;
  if (!cur.c) return;
  auto d = image_arg(dst);
  auto s = image_arg(src);
  if (!d || !s || !size_ok(width, height)) return;
  // Both handles may name one image, or two images sharing a store; the buffer inside copy_pixels
  // makes that work.
  copy_pixels(ImageArea{*d}, dx, dy, ImageArea{*s}, sx, sy, width, height);
}

void vgDrawImage(VGImage image) {
  Current cur;
  if (!cur) return;
  auto img = image_arg(image);
  if (!img) return;
  // Index 1 is the image matrix, the one that may hold perspective.
  draw_image(*cur.c, *cur.s, *img, cur.c->matrices[1]);
}

void vgSetPixels(VGint dx, VGint dy, VGImage src, VGint sx, VGint sy, VGint width, VGint height) {
  Current cur;
  if (!cur) return;
  auto img = image_arg(src);
  if (!img || !size_ok(width, height)) return;
  // Pixels go straight to the surface at whole positions, with no matrix, paint or blend mode
  // applied.
  copy_pixels(SurfaceArea{*cur.s}, dx, dy, ImageArea{*img}, sx, sy, width, height);
}

void vgWritePixels(const void* data, VGint dataStride, VGImageFormat dataFormat, VGint dx, VGint dy,
                   VGint width, VGint height) {
  Current cur;
  if (!cur || !data_args_ok(data, dataFormat, width, height)) return;
  store_data(SurfaceArea{*cur.s}, data, dataStride, dataFormat, dx, dy, width, height);
}

void vgGetPixels(VGImage dst, VGint dx, VGint dy, VGint sx, VGint sy, VGint width, VGint height) {
  Current cur;
  if (!cur) return;
  auto img = image_arg(dst);
  if (!img || !size_ok(width, height)) return;
  copy_pixels(ImageArea{*img}, dx, dy, SurfaceArea{*cur.s}, sx, sy, width, height);
}

void vgReadPixels(void* data, VGint dataStride, VGImageFormat dataFormat, VGint sx, VGint sy,
                  VGint width, VGint height) {
  Current cur;
  if (!cur || !data_args_ok(data, dataFormat, width, height)) return;
  // The first row of the caller's data receives VG row sy, the lowest row of the rectangle on the
  // screen. A caller who wants the top row first passes the address of the last row and a negative
  // stride.
  fetch_data(SurfaceArea{*cur.s}, data, dataStride, dataFormat, sx, sy, width, height);
}

void vgCopyPixels(VGint dx, VGint dy, VGint sx, VGint sy, VGint width, VGint height) {
  Current cur;
  if (!cur || !size_ok(width, height)) return;
  // One area serves as both source and destination, so scrolling by a few pixels is an overlapping
  // copy that depends on the buffer in copy_pixels.
  const SurfaceArea surface{*cur.s};
  copy_pixels(surface, dx, dy, surface, sx, sy, width, height);
}

// ---------------------------------------------------------------------------
// Fonts.

namespace {

std::shared_ptr<Font> font_arg(VGFont h) {
  auto f = find<Font>(h, Kind::Font);
  if (!f) set_error(VG_BAD_HANDLE_ERROR);
  return f;
}

// For the two-number vectors of glyphs: present and 4-byte aligned. It sets no error, so set_glyph
// does.
bool vec2_ok(const VGfloat* v) { return v && !(reinterpret_cast<uintptr_t>(v) & 3); }

// Draws one glyph with its origin at the current glyph origin.
void draw_glyph(Context& c, Surface& s, const Glyph& g, VGbitfield modes) {
  // A glyph without an object, such as a space, draws nothing, and its escapement is still applied
  // by the callers. Modes of 0 skip image glyphs too, although images have no fill or stroke of
  // their own.
  if (!g.object || !modes) return;
  const Matrix& gm = c.matrices[4];
  // Moves the glyph so that its own origin falls on the current one: with the current origin at
  // (100, 20) and the glyph's at (2, 0), the shift is (98, 20). It stands on the right of the
  // glyph matrix, so the shift is in user units and is transformed along with the outline.
  const Matrix m = multiply(gm, Matrix{1, 0, 0, 0, 1, 0, c.glyphOrigin[0] - g.origin[0],
                                       c.glyphOrigin[1] - g.origin[1], 1});
  // The setters below store nothing but paths and images here, so whatever is not a path can be
  // cast to an image.
  if (g.object->kind == Kind::Path)
    draw_path(c, s, static_cast<const Path&>(*g.object), modes, m);
  else
    draw_image(c, s, static_cast<const Image&>(*g.object), m);
}

// Sets a glyph of the font to an object (or none), after checking the two
// vectors.
void set_glyph(Font& f, VGuint index, std::shared_ptr<Object> object, const VGfloat* origin,
               const VGfloat* escapement) {
  // Checked before the table is touched, so a failed call keeps the glyph that was there.
  if (!vec2_ok(origin) || !vec2_ok(escapement)) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  Glyph g;
  g.object = std::move(object);
  g.origin[0] = origin[0];
  g.origin[1] = origin[1];
  g.escapement[0] = escapement[0];
  g.escapement[1] = escapement[1];
  // Adds the glyph or replaces the one with this index. The font now shares ownership of the
  // object, which can outlive its handle.
  f.glyphs[index] = g;
}

}  // namespace

VGFont vgCreateFont(VGint glyphCapacityHint) {
  Current cur;
  if (!cur.c) return VG_INVALID_HANDLE;
  // The hint is checked for its sign and otherwise not used.
  if (glyphCapacityHint < 0) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return VG_INVALID_HANDLE;
  }
  return create_object([] { return std::make_shared<Font>(); });
}

void vgDestroyFont(VGFont font) {
  Current cur;
  if (!cur.c) return;
  if (font_arg(font)) remove_object(font);
}

void vgSetGlyphToPath(VGFont font, VGuint glyphIndex, VGPath path, VGboolean /*isHinted*/,
                      const VGfloat* glyphOrigin, const VGfloat* escapement) {
  Current cur;
  if (!cur.c) return;
  auto f = font_arg(font);
  if (!f) return;
  std::shared_ptr<Path> p;
  // The invalid handle is allowed and defines a glyph with no outline that still has an
  // escapement. Any other handle must be a path, or the font is left unchanged.
  if (path != VG_INVALID_HANDLE) {
    p = path_arg(path);
    if (!p) return;
  }
  set_glyph(*f, glyphIndex, p, glyphOrigin, escapement);
}

void vgSetGlyphToImage(VGFont font, VGuint glyphIndex, VGImage image, const VGfloat* glyphOrigin,
                       const VGfloat* escapement) {
  Current cur;
  if (!cur.c) return;
  auto f = font_arg(font);
  if (!f) return;
  std::shared_ptr<Image> img;
  if (image != VG_INVALID_HANDLE) {
    // An image that is locked or a render target is refused, so it cannot become a glyph at that
    // time.
    img = image_arg(image);
    if (!img) return;
  }
  set_glyph(*f, glyphIndex, img, glyphOrigin, escapement);
}

void vgClearGlyph(VGFont font, VGuint glyphIndex) {
  Current cur;
  if (!cur.c) return;
  auto f = font_arg(font);
  if (!f) return;
  // erase returns how many entries it removed, so 0 means that the glyph was not defined.
  if (!f->glyphs.erase(glyphIndex)) set_error(VG_ILLEGAL_ARGUMENT_ERROR);
}

void vgDrawGlyph(VGFont font, VGuint glyphIndex, VGbitfield paintModes, VGboolean /*allowAutoHinting*/) {
  Current cur;
  if (!cur) return;
  auto f = font_arg(font);
  if (!f) return;
  auto it = f->glyphs.find(glyphIndex);
  if (it == f->glyphs.end() || (paintModes & ~(VG_FILL_PATH | VG_STROKE_PATH))) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // Drawing comes before the origin moves, since draw_glyph reads it. With the origin at 10 and an
  // escapement of 7 the next glyph starts at 17. The origin also moves when paintModes is 0, so a
  // caller can measure text without drawing it.
  draw_glyph(*cur.c, *cur.s, it->second, paintModes);
  cur.c->glyphOrigin[0] += it->second.escapement[0];
  cur.c->glyphOrigin[1] += it->second.escapement[1];
}

void vgDrawGlyphs(VGFont font, VGint glyphCount, const VGuint* glyphIndices, const VGfloat* adjustmentsX,
                  const VGfloat* adjustmentsY, VGbitfield paintModes, VGboolean /*allowAutoHinting*/) {
  Current cur;
  if (!cur) return;
  auto f = font_arg(font);
  if (!f) return;
  // Both adjustment arrays are optional and tested for alignment when given; the index array is
  // required. All arguments are checked before anything is drawn or the origin moves.
  if (glyphCount <= 0 || !glyphIndices || (reinterpret_cast<uintptr_t>(glyphIndices) & 3) ||
      (adjustmentsX && (reinterpret_cast<uintptr_t>(adjustmentsX) & 3)) ||
      (adjustmentsY && (reinterpret_cast<uintptr_t>(adjustmentsY) & 3)) ||
      (paintModes & ~(VG_FILL_PATH | VG_STROKE_PATH))) {
    set_error(VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // Every glyph must be defined, or nothing is drawn.
  for (VGint i = 0; i < glyphCount; ++i)
    if (!f->glyphs.count(glyphIndices[i])) {
      set_error(VG_ILLEGAL_ARGUMENT_ERROR);
      return;
    }
  for (VGint i = 0; i < glyphCount; ++i) {
    // The loop above has shown that each index exists, so operator[] finds the entry and does not
    // add an empty one.
    const Glyph& g = f->glyphs[glyphIndices[i]];
    draw_glyph(*cur.c, *cur.s, g, paintModes);
    // The adjustment is added to the escapement after its own glyph is drawn, so it moves the
    // glyphs that follow: an escapement of 7 with an adjustment of 1 advances by 8.
    cur.c->glyphOrigin[0] += g.escapement[0] + (adjustmentsX ? adjustmentsX[i] : 0);
    cur.c->glyphOrigin[1] += g.escapement[1] + (adjustmentsY ? adjustmentsY[i] : 0);
  }
}

// ---------------------------------------------------------------------------
// Image filters (not supported by this kit).

namespace {
// A bad or busy image is reported first; the unsupported error is for calls whose handles are both
// good. The destination is not written.
void unsupported_filter(VGImage dst, VGImage src) {
  Current cur;
  if (!cur.c) return;
  if (image_arg(dst) && image_arg(src)) set_error(VG_UNSUPPORTED_IMAGE_FORMAT_ERROR);
}
}  // namespace

void vgColorMatrix(VGImage dst, VGImage src, const VGfloat*) { unsupported_filter(dst, src); }
void vgConvolve(VGImage dst, VGImage src, VGint, VGint, VGint, VGint, const VGshort*, VGfloat, VGfloat,
                VGTilingMode) {
  unsupported_filter(dst, src);
}
void vgSeparableConvolve(VGImage dst, VGImage src, VGint, VGint, VGint, VGint, const VGshort*,
                         const VGshort*, VGfloat, VGfloat, VGTilingMode) {
  unsupported_filter(dst, src);
}
void vgGaussianBlur(VGImage dst, VGImage src, VGfloat, VGfloat, VGTilingMode) { unsupported_filter(dst, src); }
void vgLookup(VGImage dst, VGImage src, const VGubyte*, const VGubyte*, const VGubyte*, const VGubyte*,
              VGboolean, VGboolean) {
  unsupported_filter(dst, src);
}
void vgLookupSingle(VGImage dst, VGImage src, const VGuint*, VGImageChannel, VGboolean, VGboolean) {
  unsupported_filter(dst, src);
}

VGHardwareQueryResult vgHardwareQuery(VGHardwareQueryType key, VGint) {
  Current cur;
  if (!cur.c) return VG_HARDWARE_UNACCELERATED;
  // The key alone is checked. The answer is the same in each case, so callers learn of a wrong key
  // from the error and not from the result.
  if (key != VG_IMAGE_FORMAT_QUERY && key != VG_PATH_DATATYPE_QUERY) set_error(VG_ILLEGAL_ARGUMENT_ERROR);
  return VG_HARDWARE_UNACCELERATED;
}

const VGubyte* vgGetString(VGStringID name) {
  Lock g(kit_lock());
  // Without a context the answer is null, as it is for an unknown name, which sets no error.
  if (!current_context()) return nullptr;
  const char* s = nullptr;
  switch (name) {
    case VG_VENDOR: s = "ndk simulation"; break;
    case VG_RENDERER: s = "cairo"; break;
    case VG_VERSION: s = "1.1"; break;
    case VG_EXTENSIONS: s = ""; break;
    default: return nullptr;
  }
  // The strings are literals, so the pointer stays valid after the lock is released and the caller
  // must not free it.
  return reinterpret_cast<const VGubyte*>(s);
}

}  // namespace sim::openvg
