// HarfBuzz with its own font functions over a font file at a pixel size:
// the oracle of the OpenType shaper's glyphs and of the widths of shaped
// lines.
#pragma once
#include <hb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace HbReference {

// One glyph: its index, its offsets (26.6, y down as in the engine) and
// the text unit where its cluster starts.
struct TGlyph {
  uint32_t index;
  int32_t x, y;
  int32_t cluster;
};

inline std::vector<TGlyph> Shape(const std::string& path, const std::u16string& text, int32_t size) {
  hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_font_set_scale(font, size * 64, size * 64);
  hb_font_set_ppem(font, unsigned(size), unsigned(size));
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), 0,
                      int(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
  std::vector<TGlyph> out;
  for (unsigned i = 0; i < n; ++i)
    out.push_back({info[i].codepoint, pos[i].x_offset, -pos[i].y_offset, int32_t(info[i].cluster)});
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return out;
}

}  // namespace HbReference
