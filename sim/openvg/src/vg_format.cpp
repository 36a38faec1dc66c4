// Pixel formats of OpenVG images and of vgReadPixels/vgWritePixels.
//
// Formats are 8-, 16- or 32-bit words in native byte order with the
// channel positions OpenVG gives them (bit 6 of the code puts alpha first,
// bit 7 swaps red and blue), or 1- and 4-bit formats packed from the least
// significant bit of each byte, the leftmost pixel first. Colour spaces
// (sRGB or linear) are kept as they are: no conversion between them.
#include <cmath>
#include <cstring>

#include "vg_internal.h"

namespace sim::openvg::detail {
namespace {

struct Channel {
  int shift = 0, bits = 0;
};

struct Layout {
  int bits = 0;
  Channel r, g, b, a;
  bool pre = false;
  bool lum = false;        // one luminance channel (in r)
  bool alphaOnly = false;  // one alpha channel (in a)
  bool bw = false;         // 1-bit black and white
  bool valid = false;
};

Layout layout(VGImageFormat f) {
  Layout l;
  const int base = f & 0x3F;
  const bool alphaFirst = f & (1 << 6);
  const bool bgr = f & (1 << 7);
  if (f & ~0xFF) return l;
  auto rgba = [&](int bits, Channel c0, Channel c1, Channel c2, Channel c3) {
    // c0..c3: the channels from the top bits down, in R G B A order.
    l.bits = bits;
    l.r = c0;
    l.g = c1;
    l.b = c2;
    l.a = c3;
  };
  switch (base) {
    case 0: case 7:   // RGBX
    case 1: case 8:   // RGBA
    case 2: case 9: { // RGBA premultiplied
      const bool hasAlpha = base != 0 && base != 7;
      if (alphaFirst)
        rgba(32, {16, 8}, {8, 8}, {0, 8}, hasAlpha ? Channel{24, 8} : Channel{});
      else
        rgba(32, {24, 8}, {16, 8}, {8, 8}, hasAlpha ? Channel{0, 8} : Channel{});
      l.pre = base == 2 || base == 9;
      break;
    }
    case 3:
      if (alphaFirst) return l;
      rgba(16, {11, 5}, {5, 6}, {0, 5}, {});
      break;
    case 4:
      if (alphaFirst)
        rgba(16, {10, 5}, {5, 5}, {0, 5}, {15, 1});
      else
        rgba(16, {11, 5}, {6, 5}, {1, 5}, {0, 1});
      break;
    case 5:
      if (alphaFirst)
        rgba(16, {8, 4}, {4, 4}, {0, 4}, {12, 4});
      else
        rgba(16, {12, 4}, {8, 4}, {4, 4}, {0, 4});
      break;
    case 6: case 10:
      if (alphaFirst || bgr) return l;
      l.bits = 8;
      l.lum = true;
      l.r = {0, 8};
      break;
    case 11:
      if (alphaFirst || bgr) return l;
      l.bits = 8;
      l.alphaOnly = true;
      l.a = {0, 8};
      break;
    case 12:
      if (alphaFirst || bgr) return l;
      l.bits = 1;
      l.bw = true;
      break;
    case 13:
      if (alphaFirst || bgr) return l;
      l.bits = 1;
      l.alphaOnly = true;
      l.a = {0, 1};
      break;
    case 14:
      if (alphaFirst || bgr) return l;
      l.bits = 4;
      l.alphaOnly = true;
      l.a = {0, 4};
      break;
    default:
      return l;
  }
  if (bgr) std::swap(l.r, l.b);
  l.valid = true;
  return l;
}

uint32_t raw_read(int bits, const uint8_t* row, int x) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (x & 7)) & 1u;
    case 4: return (row[x >> 1] >> ((x & 1) * 4)) & 0xFu;
    case 8: return row[x];
    case 16: {
      uint16_t v;
      memcpy(&v, row + 2 * x, 2);
      return v;
    }
    default: {
      uint32_t v;
      memcpy(&v, row + 4 * x, 4);
      return v;
    }
  }
}

void raw_write(int bits, uint8_t* row, int x, uint32_t v) {
  switch (bits) {
    case 1: {
      const uint8_t m = uint8_t(1u << (x & 7));
      row[x >> 3] = uint8_t((row[x >> 3] & ~m) | (v ? m : 0));
      break;
    }
    case 4: {
      const int s = (x & 1) * 4;
      row[x >> 1] = uint8_t((row[x >> 1] & ~(0xF << s)) | ((v & 0xF) << s));
      break;
    }
    case 8: row[x] = uint8_t(v); break;
    case 16: {
      uint16_t w = uint16_t(v);
      memcpy(row + 2 * x, &w, 2);
      break;
    }
    default: memcpy(row + 4 * x, &v, 4); break;
  }
}

uint32_t widen(uint32_t v, int bits) {
  const uint32_t max = (1u << bits) - 1;
  return (v * 255 + max / 2) / max;
}

uint32_t narrow(uint32_t v8, int bits) {
  const uint32_t max = (1u << bits) - 1;
  return (v8 * max + 127) / 255;
}

uint32_t get(uint32_t raw, Channel c) { return widen((raw >> c.shift) & ((1u << c.bits) - 1), c.bits); }

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

}  // namespace

bool format_valid(VGImageFormat f) { return layout(f).valid; }

int format_bits(VGImageFormat f) { return layout(f).bits; }

uint32_t read_pixel(VGImageFormat f, const uint8_t* row, int x) {
  const Layout l = layout(f);
  const uint32_t raw = raw_read(l.bits, row, x);
  if (l.bw) return raw ? 0xFFFFFFFFu : 0xFF000000u;
  if (l.alphaOnly) {
    // Alpha formats are white of that coverage (premultiplied).
    const uint32_t a = get(raw, l.a);
    return argb(a, a, a, a);
  }
  if (l.lum) {
    const uint32_t v = get(raw, l.r);
    return argb(255, v, v, v);
  }
  uint32_t r = get(raw, l.r), g = get(raw, l.g), b = get(raw, l.b);
  const uint32_t a = l.a.bits ? get(raw, l.a) : 255;
  if (l.pre) {
    r = std::min(r, a);
    g = std::min(g, a);
    b = std::min(b, a);
  } else if (a != 255) {
    r = (r * a + 127) / 255;
    g = (g * a + 127) / 255;
    b = (b * a + 127) / 255;
  }
  return argb(a, r, g, b);
}

void write_pixel(VGImageFormat f, uint8_t* row, int x, uint32_t p) {
  const Layout l = layout(f);
  const uint32_t a = p >> 24;
  uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  if (l.alphaOnly) {
    raw_write(l.bits, row, x, narrow(a, l.a.bits));
    return;
  }
  // Every other format without premultiplication holds plain colour.
  if (!l.pre && a != 255) {
    if (a == 0) {
      r = g = b = 0;
    } else {
      r = std::min(255u, (r * 255 + a / 2) / a);
      g = std::min(255u, (g * 255 + a / 2) / a);
      b = std::min(255u, (b * 255 + a / 2) / a);
    }
  }
  const uint32_t lum = uint32_t(std::lround(0.2126 * r + 0.7152 * g + 0.0722 * b));
  if (l.bw) {
    raw_write(1, row, x, lum >= 128 ? 1 : 0);
    return;
  }
  if (l.lum) {
    raw_write(8, row, x, std::min(255u, lum));
    return;
  }
  uint32_t raw = narrow(r, l.r.bits) << l.r.shift | narrow(g, l.g.bits) << l.g.shift |
                 narrow(b, l.b.bits) << l.b.shift;
  if (l.a.bits) raw |= narrow(a, l.a.bits) << l.a.shift;
  raw_write(l.bits, row, x, raw);
}

uint32_t pack_color(const float c[4]) {
  auto clamp01 = [](float v) { return v < 0 ? 0.f : v > 1 ? 1.f : v; };
  const float a = clamp01(c[3]);
  auto ch = [&](float v) { return uint32_t(std::lround(clamp01(v) * a * 255.f)); };
  return argb(uint32_t(std::lround(a * 255.f)), ch(c[0]), ch(c[1]), ch(c[2]));
}

}  // namespace sim::openvg::detail
