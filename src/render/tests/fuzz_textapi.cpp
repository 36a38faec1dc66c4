// libFuzzer target: the Text API's outside records. The input is a font
// description (244 bytes), draw options (48 bytes), coordinates and a
// maximum width (doubles, NaN and infinities included), a font size for
// setSize and a text; the font is made with createFont (and changed with
// setDescription) and the text drawn with drawText into a bitmap context,
// measured and hit-tested. An input whose first byte is odd is instead a
// family substitution line added to the engine, followed by a resolution.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vornrender/renderingengine.h"
#include "vornrender/textapi.h"

namespace {

struct TWorld {
  TWorld() {
    int32_t err = 0;
    engine = TextAPI::createEngine(&err, 0, 0);
    // No root task runs here, so no OpenVG: fonts make bitmap glyphs.
    engine->setFontFlagMode(0);
    const std::string path = std::string(VORNRENDER_FONT_DIR) + "/DejaVuSans.ttf";
    const std::u16string wide(path.begin(), path.end());
    int32_t id = 0;
    engine->loadFontFromFile(&id, wide.c_str(), nullptr, nullptr);
    context = engine->createGraphicsContext(&err, 0, nullptr);
  }
  TextAPI::Engine* engine;
  TextAPI::GraphicsContext* context;
};

template <typename T>
T Take(const uint8_t*& p, size_t& n) {
  T v{};
  const size_t k = n < sizeof v ? n : sizeof v;
  std::memcpy(&v, p, k);
  p += k;
  n -= k;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TWorld world;
  if (size == 0) return 0;
  const bool substitution = data[0] & 1;
  ++data;
  --size;
  if (substitution) {
    std::vector<char16_t> line(size / 2 + 1, 0);
    if (size >= 2) std::memcpy(line.data(), data, (size / 2) * 2);
    world.engine->addFamilySubstitution(line.data());
    VornRender::CRenderingEngine* r = TextAPI::renderingEngine(world.engine);
    VornBase::TFontSpec spec;
    const int32_t n = int32_t(line.size()) - 1;
    spec.iName.Set(line.data(), n < 32 ? n : 32);
    if (VornRender::CTypeface* t = r->FindInstance(spec, 0, 1)) t->Prepare(r, spec, r->NewStamp());
    return 0;
  }
  TextAPI::FontDescription d = Take<TextAPI::FontDescription>(data, size);
  // A blur costs the square of its radius per pixel of a glyph (the radius
  // grows with the size): large blurred sizes only make the runs slow.
  if (d.blur && !(d.size <= 48)) d.size = 48;
  const TextAPI::DrawOptions o = Take<TextAPI::DrawOptions>(data, size);
  const double x = Take<double>(data, size), y = Take<double>(data, size);
  const double width = Take<double>(data, size), newSize = Take<double>(data, size);
  const uint8_t flags = Take<uint8_t>(data, size);
  std::vector<char16_t> text(size / 2);
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  int32_t err = 0;
  TextAPI::Font* font = world.engine->createFont(&err, &d);
  if (!font) return 0;
  if (flags & 1) font->setSize(d.blur && !(newSize <= 48) ? 48 : newSize);
  if (flags & 2) {
    d.size = d.blur && !(newSize <= 48) ? 48 : newSize;
    font->setDescription(&d);
  }
  const int32_t length = int32_t(text.size());
  world.engine->drawText((flags & 4) ? world.context : nullptr, font, text.data(), length, x, y, width,
                         (flags & 8) ? &o : nullptr, nullptr);
  TextAPI::TextMetrics metrics;
  world.engine->drawText(world.context, font, text.data(), length, x, y, width, &o, &metrics);
  double measured = 0;
  world.engine->measureText(int32_t(flags >> 4), &measured, font, text.data(), length, &o);
  int32_t offset = 0;
  world.engine->offsetForPosition(x, &offset, flags >> 5, font, text.data(), length, &o);
  TextAPI::FontDescription back;
  font->getDescription(&back);
  font->getResolvedDescription(&back);
  double m[12];
  font->getMetrics(m);
  delete font;
  if (flags & 0x80) world.engine->purgeCaches();
  return 0;
}
