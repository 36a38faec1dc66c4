// Drawing into a surface through cairo: paths (fill and stroke), images
// (the three image modes) and clears, with the scissor rectangles, the
// blend mode and the paints of the current context.
//
// cairo draws on the surface's own memory (premultiplied ARGB32, rows top
// row first). OpenVG's surface coordinates have their origin at the
// bottom-left corner, so every transform starts with a flip of y.
#include <cmath>
#include <cstring>

#include "vg_internal.h"

namespace sim::openvg::detail {

// Draws OpenVG paths, images and clears by wrapping the surface's pixels in a short-lived cairo
// context for each call. The drawing calls build a Target, clip to the scissor while the cairo
// matrix is still the identity, then set transform, operator and source and let cairo composite.
// Matrices are nine floats stored column after column. emit_path replays path segments into the
// context under its current matrix. paint_source turns a paint into a cairo pattern that the
// caller must release.
Matrix identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

// Computes a times b in column order, so b acts on a point first. With a flip for height 100 as a
// and a translation by (0, 10) as b, entry 7 becomes -1 * 10 + 100 = 90.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) {
      float s = 0;
      for (int k = 0; k < 3; ++k) s += a[k * 3 + row] * b[col * 3 + k];
      r[col * 3 + row] = s;
    }
  return r;
}

// Gives the number of coordinates a segment consumes. The mask drops bit 0, the relative flag, so
// both forms share a count. Unknown commands give -1, which must be tested before the result is
// used as a size.
int coords_of(uint8_t segment) {
  switch (segment & 0x1E) {
    case VG_CLOSE_PATH: return 0;
    case VG_MOVE_TO: case VG_LINE_TO: case VG_SQUAD_TO: return 2;
    case VG_HLINE_TO: case VG_VLINE_TO: return 1;
    case VG_QUAD_TO: case VG_SCUBIC_TO: return 4;
    case VG_CUBIC_TO: return 6;
    case VG_SCCWARC_TO: case VG_SCWARC_TO: case VG_LCCWARC_TO: case VG_LCWARC_TO: return 5;
    default: return -1;
  }
}

namespace {

// An elliptical arc from (x0, y0) to (x1, y1) with radii rh, rv rotated by
// rot degrees, as cubic curves through cairo's arc on a transformed space.
void emit_arc(cairo_t* cr, double x0, double y0, double rh, double rv, double rot, double x1,
              double y1, bool large, bool ccw) {
  rh = std::fabs(rh);
  rv = std::fabs(rv);
  // A zero radius would divide by zero in to_unit, and coincident end points would give a chord of
  // length zero with no normal, so both cases become a line.
  if (rh == 0 || rv == 0 || (x0 == x1 && y0 == y1)) {
    cairo_line_to(cr, x1, y1);
    return;
  }
  const double phi = rot * M_PI / 180.0;
  const double c = std::cos(phi), s = std::sin(phi);
  // Into the unit-circle space of the ellipse.
  auto to_unit = [&](double x, double y, double* ux, double* uy) {
    *ux = (c * x + s * y) / rh;
    *uy = (-s * x + c * y) / rv;
  };
  double ux0, uy0, ux1, uy1;
  to_unit(x0, y0, &ux0, &uy0);
  to_unit(x1, y1, &ux1, &uy1);
  const double dx = ux1 - ux0, dy = uy1 - uy0;
  // On a unit circle no chord is longer than 2, so a squared length above 4 has no solution. Unit
  // radii with ends 4 apart give d2 = 16 and scaleUp = 2; the ends are then 2 apart and the centre
  // is their midpoint.
  double d2 = dx * dx + dy * dy;
  double scaleUp = 1;
  if (d2 > 4) {  // radii too small: grow them so the points fit
    scaleUp = std::sqrt(d2) / 2;
    ux0 /= scaleUp;
    uy0 /= scaleUp;
    ux1 /= scaleUp;
    uy1 /= scaleUp;
    d2 = 4;
  }
  const double mx = (ux0 + ux1) / 2, my = (uy0 + uy1) / 2;
  // The distance from chord to centre as a fraction of the chord length. For d2 = 2 this is
  // sqrt(0.5 - 0.25) = 0.5, a distance of about 0.707. The max keeps rounding near d2 = 4 from
  // producing a NaN.
  const double h = std::sqrt(std::max(0.0, 1.0 / d2 - 0.25));
  const double len = std::sqrt(d2);
  // Unit normal to the chord.
  const double nx = -(uy1 - uy0) / len, ny = (ux1 - ux0) / len;
  // The centre on the side that gives the asked sweep.
  const bool left = large != ccw;
  // A small counter-clockwise arc and a large clockwise one have their centre to the left of the
  // chord's direction, the other two to its right.
  const double cxu = mx + (left ? h : -h) * nx * len, cyu = my + (left ? h : -h) * ny * len;
  double a0 = std::atan2(uy0 - cyu, ux0 - cxu), a1 = std::atan2(uy1 - cyu, ux1 - cxu);
  cairo_save(cr);
  cairo_matrix_t m;
  // The inverse of to_unit, with the enlarged radii. No translation is needed because the
  // unit-space points kept their offset from the origin.
  cairo_matrix_init(&m, c * rh * scaleUp, s * rh * scaleUp, -s * rv * scaleUp, c * rv * scaleUp, 0, 0);
  cairo_transform(cr, &m);
  if (ccw) {
    // atan2 wraps at pi, so the end angle is moved a full turn when it lies on the wrong side.
    // From 90 to -90 degrees counter-clockwise, the end becomes 270.
    if (a1 < a0) a1 += 2 * M_PI;
    cairo_arc(cr, cxu, cyu, 1.0, a0, a1);
  } else {
    if (a1 > a0) a1 -= 2 * M_PI;
    cairo_arc_negative(cr, cxu, cyu, 1.0, a0, a1);
  }
  // Points already added keep their place when the matrix is restored, so later segments and the
  // stroke pen do not inherit the ellipse's scale.
  cairo_restore(cr);
}

}  // namespace

// Replays the segments while tracking the current point and the last control point. An unknown
// command or too few coordinates ends the replay, and what was added before it stays in the path.
void emit_path(cairo_t* cr, const Path& p) {
  double sx = 0, sy = 0, ox = 0, oy = 0, px = 0, py = 0;  // start, current, last control
  size_t ci = 0;
  bool open = false;
  for (uint8_t seg : p.segments) {
    const int n = coords_of(seg);
    if (n < 0 || ci + size_t(n) > p.coords.size()) return;
    const float* v = &p.coords[ci];
    ci += size_t(n);
    const bool rel = seg & VG_RELATIVE;
    // Relative coordinates count from the current point at the start of the segment, including
    // both control points of a curve.
    const double bx = rel ? ox : 0, by = rel ? oy : 0;
    const int cmd = seg & 0x1E;
    // A drawing command that follows a close, or comes first in the path, starts a subpath at the
    // current point: the closed subpath's start, or (0, 0) at the beginning.
    if (!open && cmd != VG_MOVE_TO) {
      cairo_move_to(cr, ox, oy);
      open = true;
    }
    switch (cmd) {
      case VG_CLOSE_PATH:
        cairo_close_path(cr);
        ox = px = sx;
        oy = py = sy;
        open = false;
        break;
      case VG_MOVE_TO:
        ox = px = sx = bx + v[0];
        oy = py = sy = by + v[1];
        cairo_move_to(cr, ox, oy);
        open = true;
        break;
      case VG_LINE_TO:
        ox = px = bx + v[0];
        oy = py = by + v[1];
        cairo_line_to(cr, ox, oy);
        break;
      case VG_HLINE_TO:
        ox = px = bx + v[0];
        // The control point must follow the current point on both axes, or a later smooth curve
        // would reflect a stale value left by an earlier curve.
        py = oy;
        cairo_line_to(cr, ox, oy);
        break;
      case VG_VLINE_TO:
        oy = py = by + v[0];
        px = ox;
        cairo_line_to(cr, ox, oy);
        break;
      case VG_QUAD_TO:
      case VG_SQUAD_TO: {
        double qx, qy, ex, ey;
        if (cmd == VG_QUAD_TO) {
          qx = bx + v[0];
          qy = by + v[1];
          ex = bx + v[2];
          ey = by + v[3];
        } else {
          // Mirrors the last control point through the current point: current (10, 0) and control
          // (8, 5) give (12, -5). After a line the two coincide, so the new control point is the
          // current point itself.
          qx = 2 * ox - px;
          qy = 2 * oy - py;
          ex = bx + v[0];
          ey = by + v[1];
        }
        // Raises the quadratic to an equal cubic by going two thirds of the way from each end to
        // the control point. Ends (0, 0) and (6, 0) with control (3, 3) give (2, 2) and (4, 2).
        cairo_curve_to(cr, ox + 2.0 / 3 * (qx - ox), oy + 2.0 / 3 * (qy - oy),
                       ex + 2.0 / 3 * (qx - ex), ey + 2.0 / 3 * (qy - ey), ex, ey);
        // Keeps the quadratic's own control point, not the cubic ones derived from it, since that
        // is what the next smooth segment mirrors.
        px = qx;
        py = qy;
        ox = ex;
        oy = ey;
        break;
      }
      case VG_CUBIC_TO:
      case VG_SCUBIC_TO: {
        double c1x, c1y, c2x, c2y, ex, ey;
        if (cmd == VG_CUBIC_TO) {
          c1x = bx + v[0];
          c1y = by + v[1];
          c2x = bx + v[2];
          c2y = by + v[3];
          ex = bx + v[4];
          ey = by + v[5];
        } else {
          c1x = 2 * ox - px;
          c1y = 2 * oy - py;
          c2x = bx + v[0];
          c2y = by + v[1];
          ex = bx + v[2];
          ey = by + v[3];
        }
        cairo_curve_to(cr, c1x, c1y, c2x, c2y, ex, ey);
        px = c2x;
        py = c2y;
        ox = ex;
        oy = ey;
        break;
      }
      default: {  // arcs
        // Only the end point can be relative; the radii and the rotation in v[0] to v[2] are used
        // as given.
        const double ex = bx + v[3], ey = by + v[4];
        emit_arc(cr, ox, oy, v[0], v[1], v[2], ex, ey, cmd == VG_LCCWARC_TO || cmd == VG_LCWARC_TO,
                 cmd == VG_SCCWARC_TO || cmd == VG_LCCWARC_TO);
        ox = px = ex;
        oy = py = ey;
        break;
      }
    }
  }
}

namespace {

// Keeps the affine part only: entries 2, 5 and 8, the bottom row, are dropped.
cairo_matrix_t to_cairo(const Matrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m[0], m[1], m[3], m[4], m[6], m[7]);
  return c;
}

// The surface-to-memory flip followed by a user transform.
cairo_matrix_t device_matrix(const Surface& s, const Matrix& user) {
  Matrix flip = {1, 0, 0, 0, -1, 0, 0, float(s.height), 1};
  return to_cairo(multiply(flip, user));
}

cairo_operator_t op_of(VGint blend) {
  switch (blend) {
    case VG_BLEND_SRC: return CAIRO_OPERATOR_SOURCE;
    case VG_BLEND_DST_OVER: return CAIRO_OPERATOR_DEST_OVER;
    case VG_BLEND_SRC_IN: return CAIRO_OPERATOR_IN;
    case VG_BLEND_DST_IN: return CAIRO_OPERATOR_DEST_IN;
    case VG_BLEND_MULTIPLY: return CAIRO_OPERATOR_MULTIPLY;
    case VG_BLEND_SCREEN: return CAIRO_OPERATOR_SCREEN;
    case VG_BLEND_DARKEN: return CAIRO_OPERATOR_DARKEN;
    case VG_BLEND_LIGHTEN: return CAIRO_OPERATOR_LIGHTEN;
    case VG_BLEND_ADDITIVE: return CAIRO_OPERATOR_ADD;
    default: return CAIRO_OPERATOR_OVER;
  }
}

// A cairo view of a surface's memory; null for an empty surface.
struct Target {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  explicit Target(Surface& s) {
    if (s.width <= 0 || s.height <= 0 || !s.px) return;
    // The pixels are not copied, so the surface's memory must outlive the Target. A stride cairo
    // rejects yields an error surface, which the bool test reports through the context's status.
    surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(s.px),
                                                  CAIRO_FORMAT_ARGB32, s.width, s.height, s.stride);
    cr = cairo_create(surface);
  }
  ~Target() {
    if (cr) cairo_destroy(cr);
    if (surface) {
      // Pending drawing has to reach the pixel memory before other code reads it.
      cairo_surface_flush(surface);
      cairo_surface_destroy(surface);
    }
  }
  explicit operator bool() const { return cr && cairo_status(cr) == CAIRO_STATUS_SUCCESS; }
};

// Clips to the scissor rectangles (surface coordinates) when scissoring.
void apply_scissor(const Context& c, const Surface& s, cairo_t* cr) {
  if (!c.scissoring) return;
  cairo_new_path(cr);
  // Takes the rectangles as x, y, width, height; an incomplete last group is ignored.
  for (size_t i = 0; i + 3 < c.scissorRects.size(); i += 4) {
    const int x = c.scissorRects[i], y = c.scissorRects[i + 1];
    const int w = c.scissorRects[i + 2], h = c.scissorRects[i + 3];
    if (w <= 0 || h <= 0) continue;
    // The lower-left corner becomes an upper-left one: height 100, y 10 and h 20 give top row 70.
    // The double keeps the subtraction from overflowing an int.
    cairo_rectangle(cr, x, s.height - double(y) - h, w, h);
  }
  // Winding makes overlapping rectangles a union; even-odd would cut their overlap out.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);  // no rectangle: an empty clip, nothing is drawn
}

// Must run before the user transform is set, because the scissor rectangles are given in surface
// pixels.
void prepare(const Context& c, const Surface& s, cairo_t* cr) {
  apply_scissor(c, s, cr);
  cairo_set_operator(cr, op_of(c.blendMode));
  cairo_set_antialias(cr, c.renderingQuality == VG_RENDERING_QUALITY_NONANTIALIASED
                              ? CAIRO_ANTIALIAS_NONE
                              : CAIRO_ANTIALIAS_GRAY);
}

// Scales and offsets each channel, then clamps it to 0 to 1, even with the transform off. 0.5 * 2
// + 0.25 = 1.25 ends as 1.
void transformed_color(const Context& c, const float in[4], float out[4]) {
  for (int i = 0; i < 4; ++i) {
    out[i] = c.colorTransform ? in[i] * c.colorTransformValues[i] + c.colorTransformValues[4 + i]
                              : in[i];
    out[i] = out[i] < 0 ? 0 : out[i] > 1 ? 1 : out[i];
  }
}

// Starts at the image's top row, the lowest address, and steps by the width of the store, which
// can be wider than the image. The view borrows that memory and must not outlive it.
cairo_surface_t* image_view(const Image& img) {
  return cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(img.pixel(0, img.height - 1)), CAIRO_FORMAT_ARGB32,
      img.width, img.height, img.store->width * 4);
}

// The flip between an image's VG coordinates and its memory rows.
void set_image_pattern_matrix(cairo_pattern_t* pat, const Image& img, const cairo_matrix_t* userToPattern) {
  cairo_matrix_t flip;
  cairo_matrix_init(&flip, 1, 0, 0, -1, 0, img.height);
  cairo_matrix_t m = flip;
  // cairo applies the first operand first: user space goes to pattern space, then y is flipped
  // into memory rows. Without a user matrix, user space already is image space.
  if (userToPattern) cairo_matrix_multiply(&m, userToPattern, &flip);
  cairo_pattern_set_matrix(pat, &m);
}

// The cairo source of a paint; `paintToUser` places gradients and patterns.
cairo_pattern_t* paint_source(const Context& c, const Object* o, const Matrix& paintToUser) {
  static const Paint kDefault;
  const Paint& p = o ? static_cast<const Paint&>(*o) : kDefault;
  float col[4];
  // cairo pattern matrices map user space to the pattern, hence the inverse. A singular matrix has
  // none, and the paint then falls through to its flat colour.
  cairo_matrix_t inv = to_cairo(paintToUser);
  const bool invertible = cairo_matrix_invert(&inv) == CAIRO_STATUS_SUCCESS;
  cairo_pattern_t* pat = nullptr;
  if ((p.type == VG_PAINT_TYPE_LINEAR_GRADIENT || p.type == VG_PAINT_TYPE_RADIAL_GRADIENT) &&
      invertible) {
    if (p.type == VG_PAINT_TYPE_LINEAR_GRADIENT)
      pat = cairo_pattern_create_linear(p.linear[0], p.linear[1], p.linear[2], p.linear[3]);
    else
      pat = cairo_pattern_create_radial(p.radial[2], p.radial[3], 0, p.radial[0], p.radial[1],
                                        p.radial[4]);
    if (p.stops.empty()) {
      cairo_pattern_add_color_stop_rgba(pat, 0, 0, 0, 0, 1);
      cairo_pattern_add_color_stop_rgba(pat, 1, 1, 1, 1, 1);
    }
    // A stop is five floats: the offset, then red, green, blue and alpha.
    for (size_t i = 0; i + 4 < p.stops.size(); i += 5) {
      transformed_color(c, &p.stops[i + 1], col);
      cairo_pattern_add_color_stop_rgba(pat, p.stops[i], col[0], col[1], col[2], col[3]);
    }
    cairo_pattern_set_extend(pat, p.spread == 0x1C01   ? CAIRO_EXTEND_REPEAT
                                  : p.spread == 0x1C02 ? CAIRO_EXTEND_REFLECT
                                                       : CAIRO_EXTEND_PAD);
    cairo_pattern_set_matrix(pat, &inv);
    return pat;
  }
  if (p.type == VG_PAINT_TYPE_PATTERN && p.pattern && invertible) {
    const Image& img = static_cast<const Image&>(*p.pattern);
    cairo_surface_t* view = image_view(img);
    pat = cairo_pattern_create_for_surface(view);
    // The pattern holds its own reference to the view, so this one can go at once.
    cairo_surface_destroy(view);
    set_image_pattern_matrix(pat, img, &inv);
    cairo_pattern_set_extend(pat, p.tiling == 0x1D01   ? CAIRO_EXTEND_PAD
                                  : p.tiling == 0x1D02 ? CAIRO_EXTEND_REPEAT
                                  : p.tiling == 0x1D03 ? CAIRO_EXTEND_REFLECT
                                                       : CAIRO_EXTEND_NONE);
    return pat;
  }
  transformed_color(c, p.color, col);
  return cairo_pattern_create_rgba(col[0], col[1], col[2], col[3]);
}

}  // namespace

// Fills first and strokes second, so the stroke lies over the fill. Both use the same transform,
// but each has its own paint and paint matrix.
void draw_path(Context& c, Surface& s, const Path& p, VGbitfield modes, const Matrix& m) {
  Target t(s);
  if (!t) return;
  cairo_t* cr = t.cr;
  prepare(c, s, cr);
  cairo_matrix_t dm = device_matrix(s, m);
  cairo_set_matrix(cr, &dm);
  if (modes & VG_FILL_PATH) {
    cairo_new_path(cr);
    emit_path(cr, p);
    cairo_set_fill_rule(cr, c.fillRule == VG_NON_ZERO ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_pattern_t* src = paint_source(c, c.fillPaint.get(), c.matrices[2]);
    // cairo fixes a pattern to the matrix in force at this call, so the transform must already be
    // set. The context keeps a reference, which lets the next line drop ours.
    cairo_set_source(cr, src);
    cairo_pattern_destroy(src);
    cairo_fill(cr);
  }
  if ((modes & VG_STROKE_PATH) && c.lineWidth > 0) {
    cairo_new_path(cr);
    // cairo_fill consumed the path, so the stroke needs it emitted again.
    emit_path(cr, p);
    cairo_set_line_width(cr, c.lineWidth);
    cairo_set_line_cap(cr, c.capStyle == VG_CAP_ROUND    ? CAIRO_LINE_CAP_ROUND
                           : c.capStyle == VG_CAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, c.joinStyle == VG_JOIN_ROUND    ? CAIRO_LINE_JOIN_ROUND
                            : c.joinStyle == VG_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                           : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, c.miterLimit);
    // An odd-length dash pattern drops its last entry; negative entries count as 0.
    std::vector<double> dashes;
    // The bound works out to the size rounded down to even: 3 entries give 2 dashes, and an empty
    // pattern gives none.
    for (size_t i = 0; i + 1 < c.dashPattern.size() + 1 - (c.dashPattern.size() & 1); ++i)
      dashes.push_back(std::max(0.f, c.dashPattern[i]));
    double total = 0;
    for (double d : dashes) total += d;
    // cairo puts the context into an error state for dashes that are all zero, so such a pattern
    // strokes a solid line instead.
    if (!dashes.empty() && total > 0)
      cairo_set_dash(cr, dashes.data(), int(dashes.size()), c.dashPhase);
    cairo_pattern_t* src = paint_source(c, c.strokePaint.get(), c.matrices[3]);
    cairo_set_source(cr, src);
    cairo_pattern_destroy(src);
    cairo_stroke(cr);
  }
}

// Paints the image over the rectangle from (0, 0) to its width and height, under the transform.
// Depending on the mode, the source is the image, its product with a colour, or the fill paint
// masked by the image.
void draw_image(Context& c, Surface& s, const Image& img, const Matrix& m) {
  Target t(s);
  if (!t || img.width <= 0 || img.height <= 0) return;
  cairo_t* cr = t.cr;
  prepare(c, s, cr);
  cairo_matrix_t dm = device_matrix(s, m);
  cairo_set_matrix(cr, &dm);
  const cairo_filter_t filter = c.imageQuality == VG_IMAGE_QUALITY_NONANTIALIASED
                                    ? CAIRO_FILTER_NEAREST
                                    : CAIRO_FILTER_BILINEAR;
  cairo_surface_t* view = image_view(img);
  cairo_pattern_t* imgPat = nullptr;
  cairo_surface_t* product = nullptr;
  if (c.imageMode == VG_DRAW_IMAGE_MULTIPLY) {
    // Image times the fill paint's colour, per premultiplied channel.
    static const Paint kDefault;
    const Paint& p = c.fillPaint ? static_cast<const Paint&>(*c.fillPaint) : kDefault;
    float col[4];
    transformed_color(c, p.color, col);
    // pack_color premultiplies, so multiplying channel by channel leaves a premultiplied result.
    // Red at alpha 0.5 packs to 0x80800000.
    const uint32_t pc = pack_color(col);
    product = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width, img.height);
    cairo_surface_flush(product);
    uint8_t* dst = cairo_image_surface_get_data(product);
    const int dstStride = cairo_image_surface_get_stride(product);
    for (int y = 0; y < img.height; ++y) {
      // Image row 0 is the bottom one while the product is stored top row first, like the view, so
      // the same pattern matrix serves both.
      const uint32_t* srow = img.pixel(0, img.height - 1 - y);
      uint32_t* drow = reinterpret_cast<uint32_t*>(dst + size_t(y) * dstStride);
      for (int x = 0; x < img.width; ++x) {
        uint32_t v = 0;
        for (int sh = 0; sh < 32; sh += 8)
          v |= ((((srow[x] >> sh) & 0xFF) * ((pc >> sh) & 0xFF) + 127) / 255) << sh;
        drow[x] = v;
      }
    }
    // Tells cairo that the pixels were changed behind its back, so it does not use stale cached
    // content.
    cairo_surface_mark_dirty(product);
    imgPat = cairo_pattern_create_for_surface(product);
  } else {
    imgPat = cairo_pattern_create_for_surface(view);
  }
  set_image_pattern_matrix(imgPat, img, nullptr);
  cairo_pattern_set_filter(imgPat, filter);
  cairo_rectangle(cr, 0, 0, img.width, img.height);
  // Narrows the scissor clip to the image's transformed outline. Without it, operators such as
  // SOURCE or IN would also change pixels outside the image.
  cairo_clip(cr);
  if (c.imageMode == VG_DRAW_IMAGE_STENCIL) {
    cairo_pattern_t* src = paint_source(c, c.fillPaint.get(), c.matrices[2]);
    cairo_set_source(cr, src);
    cairo_pattern_destroy(src);
    // cairo_mask uses only the alpha of the image; the colour comes from the fill paint.
    cairo_mask(cr, imgPat);
  } else {
    cairo_set_source(cr, imgPat);
    cairo_paint(cr);
  }
  cairo_pattern_destroy(imgPat);
  if (product) cairo_surface_destroy(product);
  cairo_surface_destroy(view);
}

// Works directly in memory coordinates with no user transform, so y is flipped by hand as in
// apply_scissor. The scissor applies, but the blend mode and colour transform do not.
void clear_rect(Context& c, Surface& s, int x, int y, int w, int h) {
  Target t(s);
  if (!t || w <= 0 || h <= 0) return;
  cairo_t* cr = t.cr;
  apply_scissor(c, s, cr);
  // SOURCE replaces the pixels, alpha included, so a transparent clear colour erases what was
  // there instead of leaving it visible.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  float col[4];
  for (int i = 0; i < 4; ++i) col[i] = c.clearColor[i] < 0 ? 0 : c.clearColor[i] > 1 ? 1 : c.clearColor[i];
  cairo_set_source_rgba(cr, col[0], col[1], col[2], col[3]);
  cairo_rectangle(cr, x, s.height - double(y) - h, w, h);
  cairo_fill(cr);
}

}  // namespace sim::openvg::detail
