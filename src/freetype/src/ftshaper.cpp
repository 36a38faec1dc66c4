// The OpenType shaper of FreeType faces over HarfBuzz: the face from the
// FreeType face's SFNT tables, font functions over the typeface and
// FreeType, the engine's Unicode functions, script items and clusters.
#include "vornfreetype/ftshaper.h"

#include <climits>

#include <hb-ot.h>
#include <hb.h>

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "vornbase/normalise.h"
#include "vornbase/strings.h"
#include "vornbase/unicode.h"
#include "vornfreetype/freetype.h"
#include "vornrender/errors.h"

namespace VornRender {

namespace {

// Shapes UTF-16 text with HarfBuzz on a FreeType face and hands it back one cluster at a time. The
// provider's Init builds one HarfBuzz face from the font's tables, CreateShaper gives a run its
// own font and buffer, and Shape moves through the text: NextItem shapes a stretch of one script
// and ExtractCluster cuts the cursor's cluster from it. HarfBuzz calls back into the provider,
// which loads glyphs through the FreeType face's one slot and transform, so provider and face must
// outlive their shapers.
constexpr uint32_t KShapingScripts = 0x7FF00;  // Devanagari to Thai (bits 8-18)

// ---- the face's tables ----

void FreeTable(void* block) { VornBase::Free(block); }

// A table of the FreeType face, copied into an engine block that the blob
// frees through the engine allocator.
hb_blob_t* ReferenceTable(hb_face_t*, hb_tag_t tag, void* data) {
  FT_Face face = static_cast<CFreeTypeShaperProvider*>(data)->iFace;
  if (!FT_IS_SFNT(face)) return nullptr;
  FT_ULong length = 0;
  // A call without a buffer only asks for the table's length; the second call below fills the
  // block. HarfBuzz takes a null result as an empty table.
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) || length == 0 || length > 0x7FFFFFFF)
    return nullptr;
  FT_Byte* block = static_cast<FT_Byte*>(VornBase::Alloc(uint32_t(length)));
  if (!block) return nullptr;
  if (FT_Load_Sfnt_Table(face, tag, 0, block, &length)) {
    VornBase::Free(block);
    return nullptr;
  }
  // The blob owns the block from here on and releases it through FreeTable. Writable mode lets
  // HarfBuzz repair a table in place while checking it, which is one reason for the private copy.
  return hb_blob_create(reinterpret_cast<const char*>(block), unsigned(length),
                        HB_MEMORY_MODE_WRITABLE, block, &FreeTable);
}

// ---- font functions ----

// The face without the instance's transform while a callback loads a
// glyph (a sub-pixel instance widens the face three times), then with it
// again.
class TUntransformed {
 public:
  // A null matrix means identity. Without this an advance of 10 pixels (640 in 26.6) would read as
  // 1920 in a sub-pixel instance, and a slanted instance would move its contour points.
  explicit TUntransformed(CFreeTypeShaperProvider* p) : iProvider(p) {
    FT_Set_Transform(p->iFace, nullptr, nullptr);
  }
  ~TUntransformed() { FT_Set_Transform(iProvider->iFace, &iProvider->iTypeface->iSizeMatrix, nullptr); }
  TUntransformed(const TUntransformed&) = delete;
  TUntransformed& operator=(const TUntransformed&) = delete;
  CFreeTypeShaperProvider* iProvider;
};

// Index 0 is the missing glyph, so it is reported as not found. The range test comes before the
// cast because GlyphIndex takes negative codes as tagged glyph numbers, not as characters.
hb_bool_t NominalGlyph(hb_font_t*, void* data, hb_codepoint_t code, hb_codepoint_t* glyph, void*) {
  CFreeTypeShaperProvider* p = static_cast<CFreeTypeShaperProvider*>(data);
  if (code > 0x10FFFF) return false;
  const int32_t index = p->iTypeface->GlyphIndex(int32_t(code));
  *glyph = hb_codepoint_t(index);
  return index != 0;
}

hb_position_t HorizontalAdvance(hb_font_t*, void* data, hb_codepoint_t glyph, void*) {
  return static_cast<CFreeTypeShaperProvider*>(data)->Advance(glyph);
}

// Serves the anchors that are tied to an outline point. The answer is unhinted 26.6 at the face's
// current size, the unit that New gives the font; the load replaces what the glyph slot held.
hb_bool_t ContourPoint(hb_font_t*, void* data, hb_codepoint_t glyph, unsigned int index,
                       hb_position_t* x, hb_position_t* y, void*) {
  CFreeTypeShaperProvider* p = static_cast<CFreeTypeShaperProvider*>(data);
  TUntransformed scope(p);
  int32_t px = 0, py = 0;
  if (!GlyphContourPoint(p->iFace, glyph, index, &px, &py)) return false;
  *x = px;
  *y = py;
  return true;
}

// Tells HarfBuzz that no glyph box is known, so its steps that need one go without.
hb_bool_t NoExtents(hb_font_t*, void*, hb_codepoint_t, hb_glyph_extents_t*, void*) { return false; }

// One table serves every font: it is built on the first call, made immutable and kept for the life
// of the process. What differs per font is the provider, which New passes as the font data.
hb_font_funcs_t* FontFuncs() {
  static hb_font_funcs_t* const funcs = [] {
    hb_font_funcs_t* f = hb_font_funcs_create();
    hb_font_funcs_set_nominal_glyph_func(f, &NominalGlyph, nullptr, nullptr);
    hb_font_funcs_set_glyph_h_advance_func(f, &HorizontalAdvance, nullptr, nullptr);
    hb_font_funcs_set_glyph_contour_point_func(f, &ContourPoint, nullptr, nullptr);
    hb_font_funcs_set_glyph_extents_func(f, &NoExtents, nullptr, nullptr);
    hb_font_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// ---- Unicode functions ----

// HarfBuzz's categories in the order of the engine's category bits.
constexpr hb_unicode_general_category_t KCategories[30] = {
    HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER,    HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER,
    HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER,    HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER,
    HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER,        HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK,
    HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK,        HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK,
    HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER,      HB_UNICODE_GENERAL_CATEGORY_LETTER_NUMBER,
    HB_UNICODE_GENERAL_CATEGORY_OTHER_NUMBER,        HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR,
    HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR,      HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR,
    HB_UNICODE_GENERAL_CATEGORY_CONTROL,             HB_UNICODE_GENERAL_CATEGORY_FORMAT,
    HB_UNICODE_GENERAL_CATEGORY_SURROGATE,           HB_UNICODE_GENERAL_CATEGORY_PRIVATE_USE,
    HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED,          HB_UNICODE_GENERAL_CATEGORY_CONNECT_PUNCTUATION,
    HB_UNICODE_GENERAL_CATEGORY_DASH_PUNCTUATION,    HB_UNICODE_GENERAL_CATEGORY_OPEN_PUNCTUATION,
    HB_UNICODE_GENERAL_CATEGORY_CLOSE_PUNCTUATION,   HB_UNICODE_GENERAL_CATEGORY_INITIAL_PUNCTUATION,
    HB_UNICODE_GENERAL_CATEGORY_FINAL_PUNCTUATION,   HB_UNICODE_GENERAL_CATEGORY_OTHER_PUNCTUATION,
    HB_UNICODE_GENERAL_CATEGORY_MATH_SYMBOL,         HB_UNICODE_GENERAL_CATEGORY_CURRENCY_SYMBOL,
    HB_UNICODE_GENERAL_CATEGORY_MODIFIER_SYMBOL,     HB_UNICODE_GENERAL_CATEGORY_OTHER_SYMBOL,
};

// The ISO 15924 tags of the engine's script numbers.
constexpr char KScriptTags[][5] = {
    "Latn", "Grek", "Cyrl", "Armn", "Hebr", "Arab", "Syrc", "Thaa", "Deva", "Beng", "Guru", "Gujr",
    "Orya", "Taml", "Telu", "Knda", "Mlym", "Sinh", "Thai", "Laoo", "Tibt", "Mymr", "Geor", "Hang",
    "Ethi", "Khmr", "Mong", "Hira", "Kana", "Bopo", "Hani", "Zzzz", "Zyyy", "Zinh", "Cher", "Cans",
    "Ogam", "Runr", "Yiii", "Ital", "Goth", "Dsrt", "Tglg", "Hano", "Buhd", "Tagb", "Limb", "Tale",
    "Talu", "Linb", "Ugar", "Shaw", "Osma", "Cprt", "Brai", "Bugi", "Copt", "Glag", "Tfng", "Sylo",
    "Xpeo", "Khar", "Bali", "Xsux", "Phnx", "Phag", "Nkoo", "Sund", "Lepc", "Olck", "Vaii", "Saur",
    "Kali", "Rjng", "Lyci", "Cari", "Lydi", "Cham",
};

// HarfBuzz's script values are the ISO tags packed into 32 bits, so no second table is needed:
// script 8 gives "Deva". A number outside the table gives the unknown script.
hb_script_t ScriptTag(int32_t script) {
  if (script < 0 || size_t(script) >= sizeof KScriptTags / sizeof KScriptTags[0])
    return HB_SCRIPT_UNKNOWN;
  const char* t = KScriptTags[script];
  return hb_script_t(HB_TAG(t[0], t[1], t[2], t[3]));
}

hb_unicode_general_category_t CategoryOf(int32_t code) {
  const uint32_t flag = VornBase::GetCharCategory(code);
  // Exactly one bit must be set. Zero has no lowest bit to count, and a value with several bits
  // names no single category, so both count as unassigned.
  if (flag == 0 || (flag & (flag - 1)) != 0) return HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED;
  // The bit's number is the index: flag 0x20 has 5 trailing zeros and gives the non-spacing mark.
  // The order of KCategories must therefore follow the engine's bits.
  return KCategories[__builtin_ctz(flag)];
}

// One level of canonical decomposition: a and b (b 0 for a singleton);
// false when the code point does not decompose.
bool DecomposeOnce(int32_t code, hb_codepoint_t* a, hb_codepoint_t* b) {
  // A Hangul syllable of three jamo splits into its LV syllable and T.
  constexpr int32_t KSBase = 0xAC00, KSCount = 11172, KTCount = 28, KTBase = 0x11A7;
  // U+AC01 has s = 1, which splits into U+AC00 and 0x11A7 + 1 = U+11A8. A syllable without a final
  // jamo has remainder 0 and goes on to the general lookup below.
  const int32_t s = code - KSBase;
  if (s >= 0 && s < KSCount && s % KTCount != 0) {
    *a = hb_codepoint_t(KSBase + s - s % KTCount);
    *b = hb_codepoint_t(KTBase + s % KTCount);
    return true;
  }
  int32_t parts[VornBase::kMaxFoldLength];
  int32_t count = 0;
  // HarfBuzz takes one or two code points per step, so a longer result, or one of another kind
  // than canonical, counts as no decomposition.
  if (VornBase::DecomposeChar(code, parts, VornBase::kMaxFoldLength, &count, false) !=
          VornBase::kCanonicalDecomposition ||
      count < 1 || count > 2)
    return false;
  *a = hb_codepoint_t(parts[0]);
  *b = count == 2 ? hb_codepoint_t(parts[1]) : 0;
  return true;
}

// HarfBuzz asks for the category and the decomposition of every character
// it shapes: the engine's answers for U+0000-U+0FFF (Latin to Tibetan, the
// Indic scripts and Thai among them) are kept in a table made at first use.
struct TUnicodeMemo {
  static constexpr int32_t KEnd = 0x1000;
  // Canonical decompositions of characters below U+1000 stay below U+10000, so 16 bits hold each
  // part. Raising KEnd needs this checked again.
  struct TEntry {
    uint8_t category;
    uint8_t decomposes;
    uint16_t a, b;
  };
  TUnicodeMemo() {
    for (int32_t c = 0; c < KEnd; ++c) {
      TEntry& e = entries[c];
      e.category = uint8_t(CategoryOf(c));
      hb_codepoint_t a = 0, b = 0;
      e.decomposes = DecomposeOnce(c, &a, &b);
      e.a = uint16_t(a);
      e.b = uint16_t(b);
    }
  }
  TEntry entries[KEnd];
};
static_assert(sizeof(TUnicodeMemo::TEntry) == 6, "six bytes a character");

const TUnicodeMemo& Memo() {
  // Filled once, at the first lookup; 4096 entries of 6 bytes take 24 KB. Later lookups only read
  // it.
  static const TUnicodeMemo memo;
  return memo;
}

hb_unicode_general_category_t Category(hb_unicode_funcs_t*, hb_codepoint_t code, void*) {
  if (code < uint32_t(TUnicodeMemo::KEnd))
    return hb_unicode_general_category_t(Memo().entries[code].category);
  return CategoryOf(int32_t(code));
}

hb_unicode_combining_class_t CombiningClass(hb_unicode_funcs_t*, hb_codepoint_t code, void*) {
  return hb_unicode_combining_class_t(VornBase::GetCombiningClass(int32_t(code)));
}

hb_codepoint_t Mirroring(hb_unicode_funcs_t*, hb_codepoint_t code, void*) {
  return hb_codepoint_t(VornBase::GetMirrorChar(int32_t(code)));
}

hb_script_t Script(hb_unicode_funcs_t*, hb_codepoint_t code, void*) {
  return ScriptTag(VornBase::GetScript(int32_t(code)));
}

hb_bool_t Compose(hb_unicode_funcs_t*, hb_codepoint_t a, hb_codepoint_t b, hb_codepoint_t* ab, void*) {
  const int32_t codes[2] = {int32_t(a), int32_t(b)};
  int32_t composite = 0, consumed = 0;
  // Both code points must go into the composite: a result that used only the first is not a
  // composition of the pair. On failure *ab stays as it was.
  if (!VornBase::ComposePair(&composite, codes, 2, &consumed) || consumed != 2) return false;
  *ab = hb_codepoint_t(composite);
  return true;
}

hb_bool_t Decompose(hb_unicode_funcs_t*, hb_codepoint_t ab, hb_codepoint_t* a, hb_codepoint_t* b, void*) {
  // The memo holds the same answers as DecomposeOnce, so the two paths differ in speed only.
  if (ab < uint32_t(TUnicodeMemo::KEnd)) {
    const TUnicodeMemo::TEntry& e = Memo().entries[ab];
    if (!e.decomposes) return false;
    *a = e.a;
    *b = e.b;
    return true;
  }
  return DecomposeOnce(int32_t(ab), a, b);
}

}  // namespace

hb_unicode_funcs_t* EngineUnicodeFuncs() {
  static hb_unicode_funcs_t* const funcs = [] {
    hb_unicode_funcs_t* u = hb_unicode_funcs_create(nullptr);
    hb_unicode_funcs_set_general_category_func(u, &Category, nullptr, nullptr);
    hb_unicode_funcs_set_combining_class_func(u, &CombiningClass, nullptr, nullptr);
    hb_unicode_funcs_set_mirroring_func(u, &Mirroring, nullptr, nullptr);
    hb_unicode_funcs_set_script_func(u, &Script, nullptr, nullptr);
    hb_unicode_funcs_set_compose_func(u, &Compose, nullptr, nullptr);
    hb_unicode_funcs_set_decompose_func(u, &Decompose, nullptr, nullptr);
    hb_unicode_funcs_make_immutable(u);
    return u;
  }();
  return funcs;
}

// Scripts outside this set share the common tag, so NextItem does not cut between two of them.
uint32_t ItemScript(int32_t s) {
  if ((s >= VornBase::kScriptGreek && s <= VornBase::kScriptHangul) || s == VornBase::kScriptKhmer ||
      s == VornBase::kScriptInherited || s == 36 /* Ogham */ || s == 37 /* Runic */)
    return uint32_t(ScriptTag(s));
  return HB_SCRIPT_COMMON;
}

bool GlyphContourPoint(FT_Face face, uint32_t glyph, uint32_t index, int32_t* x, int32_t* y) {
  // The load replaces the slot's content and follows the transform now set on the face;
  // ContourPoint removes that first. On false, x and y are not written.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING)) return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  const FT_Outline& outline = face->glyph->outline;
  // The index comes from the font's anchors: one equal to the count is
  // past the outline too.
  if (outline.n_points <= 0 || index >= uint32_t(outline.n_points)) return false;
  *x = int32_t(outline.points[index].x);
  *y = int32_t(outline.points[index].y);
  return true;
}

// ---- the provider ----

CFreeTypeShaperProvider::~CFreeTypeShaperProvider() { Done(); }

void CFreeTypeShaperProvider::Done() {
  // Dropping the pointers along with their objects makes a second call harmless, which Init and
  // the two destructors rely on. The FreeType face must still be open here.
  if (iHbFace) hb_face_destroy(iHbFace);
  iHbFace = nullptr;
  VornBase::DeleteArray(iAdvances);
  iAdvances = nullptr;
  iAdvanceCount = 0;
}

int32_t CFreeTypeShaperProvider::Advance(uint32_t glyph) {
  // Marks an entry not yet measured; 0 cannot do so, since combining marks often have a zero
  // advance.
  constexpr int32_t KUnknown = INT32_MIN;
  const FT_Fixed scale = iFace->size->metrics.x_scale;
  // One entry per glyph, made at the first request. When there is no array, every call simply
  // loads its glyph.
  if (!iAdvances && iFace->num_glyphs > 0 && iFace->num_glyphs <= 0x10000) {
    iAdvances = VornBase::NewArray<int32_t>(uint32_t(iFace->num_glyphs));
    iAdvanceCount = iAdvances ? int32_t(iFace->num_glyphs) : 0;
    // Any value other than the current scale makes the next test fill the new array.
    iAdvanceScale = scale + 1;  // filled below
  }
  // Advances hold for one horizontal scale only. A new size on the face changes x_scale, and all
  // entries go back to unknown here.
  if (iAdvances && iAdvanceScale != scale) {
    for (int32_t i = 0; i < iAdvanceCount; ++i) iAdvances[i] = KUnknown;
    iAdvanceScale = scale;
  }
  const bool cached = iAdvances && glyph < uint32_t(iAdvanceCount);
  if (cached && iAdvances[glyph] != KUnknown) return iAdvances[glyph];
  int32_t advance = 0;
  {
    TUntransformed scope(this);
    // A glyph that fails to load gets advance 0, and that answer is cached like any other.
    if (!FT_Load_Glyph(iFace, glyph, FT_LOAD_NO_HINTING)) advance = int32_t(iFace->glyph->advance.x);
  }
  if (cached) iAdvances[glyph] = advance;
  return advance;
}

int32_t CFreeTypeShaperProvider::Init(CFreeTypeTypeface* typeface, FT_Face face) {
  Done();
  // A face without one of these scripts gets no HarfBuzz face. That is not an error: Init returns
  // 0 and CreateShaper then hands out no shaper.
  if (!(typeface->iSpec.iFamilyClass & KShapingScripts)) return 0;
  iTypeface = typeface;
  iFace = face;
  // The tag turns a glyph index into a negative character code: typeface number 5 gives
  // 0x80050000, and glyph 0x42 becomes 0x80050042, which CFreeTypeTypeface::GlyphIndex takes apart
  // again.
  iTag = 0x80000000u | uint32_t(typeface->iNumber & 0x7FFF) << 16;
  if (!FT_IS_SFNT(face)) return 0;
  // ReferenceTable reads iFace through this pointer whenever HarfBuzz first wants a table, so
  // iFace is set before and the provider must not move afterwards.
  hb_face_t* hb = hb_face_create_for_tables(&ReferenceTable, this, nullptr);
  if (!hb || hb == hb_face_get_empty()) return 0;
  hb_face_set_upem(hb, face->units_per_EM);
  hb_face_set_glyph_count(hb, unsigned(face->num_glyphs));
  // With no substitutions, no positioning and no glyph classes the font has no layout data to
  // apply, so the face is dropped.
  if (!hb_ot_layout_has_substitution(hb) && !hb_ot_layout_has_positioning(hb) &&
      !hb_ot_layout_has_glyph_classes(hb)) {
    hb_face_destroy(hb);
    return 0;
  }
  iHbFace = hb;
  return 0;
}

MShaper* CFreeTypeShaperProvider::CreateShaper(int32_t* err, const TShapingRun& run) {
  *err = 0;
  // Null with *err at 0 means that this face is not shaped, as opposed to a failure.
  if (!iHbFace) return nullptr;
  return CFreeTypeShaper::New(err, run, this);
}

void CFreeTypeShaperProvider::ReleaseShaper(MShaper* shaper) { delete shaper; }

// ---- the shaper ----

CFreeTypeShaper* CFreeTypeShaper::New(int32_t* err, const TShapingRun& run,
                                      CFreeTypeShaperProvider* provider) {
  *err = 0;
  CFreeTypeShaper* s = new CFreeTypeShaper;
  if (!s) {
    *err = KErrNoMemory;
    return nullptr;
  }
  s->iProvider = provider;
  s->iTag = provider->iTag;
  // The whole text is kept, not just the run, so that shaping sees the characters around it; Shape
  // stops at the run's end.
  s->iString = run.textStart;
  s->iLength = int32_t(run.textEnd - run.textStart);
  s->iFont = hb_font_create(provider->iHbFace);
  s->iBuffer = hb_buffer_create();
  // When memory runs out HarfBuzz returns its shared empty objects instead of null, hence these
  // tests.
  if (s->iFont == hb_font_get_empty() || !hb_buffer_allocation_successful(s->iBuffer)) {
    delete s;
    *err = KErrNoMemory;
    return nullptr;
  }
  hb_font_set_funcs(s->iFont, FontFuncs(), provider, nullptr);
  // Positions in 26.6 pixels at the face's current size.
  const FT_Size_Metrics& m = provider->iFace->size->metrics;
  // One em is ppem * 64 units, so 16 pixels give 1024 and font-unit values come out in 26.6 like
  // the advances. The scale is fixed here: a shaper belongs to the size current at its creation.
  hb_font_set_scale(s->iFont, int(m.x_ppem) * 64, int(m.y_ppem) * 64);
  hb_font_set_ppem(s->iFont, m.x_ppem, m.y_ppem);
  hb_buffer_set_unicode_funcs(s->iBuffer, EngineUnicodeFuncs());
  return s;
}

CFreeTypeShaper::~CFreeTypeShaper() {
  if (iBuffer) hb_buffer_destroy(iBuffer);
  if (iFont) hb_font_destroy(iFont);
  VornBase::DeleteArray(iLogClusters);
}

// Moves to the item after the current one, shapes it and maps its units to glyphs. Returns 0 when
// done or at the end of the text and 1 on failure; iItemShaped turns true only when all results
// are in place.
int32_t CFreeTypeShaper::NextItem() {
  const int32_t start = iItemPosition + iItemLength;
  iItemPosition = start;
  iItemLength = 0;
  iItemShaped = false;
  iGlyphCount = 0;
  if (start >= iLength) return 0;
  // The item runs while the script stays the same; inherited characters
  // go with any script, and so do the common ones (spaces, punctuation,
  // digits): HarfBuzz shapes them in any script, and a paragraph is not cut
  // into one call per word.
  const char16_t* p = iString + start;
  const char16_t* const end = iString + iLength;
  uint32_t script = HB_SCRIPT_COMMON;
  bool any = false;
  while (p < end) {
    const char16_t* at = p;
    int32_t c;
    // A unit that does not decode, such as a lone surrogate, is taken by itself so that the loop
    // always moves on.
    if (VornBase::DecodeUtf16(&p, end, &c)) {
      c = *at;
      p = at + 1;
    }
    const int32_t engineScript = VornBase::GetScript(c);
    const uint32_t s = ItemScript(engineScript);
    if (s != HB_SCRIPT_INHERITED && engineScript != VornBase::kScriptCommon) {
      // The flag is needed because the common tag also stands for scripts that ItemScript does not
      // list. In "12 नम abc" the digits and spaces decide nothing, the Devanagari letters set the
      // script and "a" cuts, which leaves an item of 6 units.
      if (!any) {
        script = s;
        any = true;
      } else if (s != script) {
        // Steps back so that this character opens the next item.
        p = at;
        break;
      }
    }
  }
  iItemLength = int32_t(p - (iString + start));
  iItemScript = script;

  // The array only grows. Its old content is not carried over, since every entry of the item is
  // written below.
  if (iLogCapacity < iItemLength) {
    int32_t* grown = VornBase::NewArray<int32_t>(uint32_t(iItemLength));
    if (!grown) return 1;
    VornBase::DeleteArray(iLogClusters);
    iLogClusters = grown;
    iLogCapacity = iItemLength;
  }
  // Clearing keeps the Unicode functions set in New but resets direction and script, so those are
  // set again for each item.
  hb_buffer_clear_contents(iBuffer);
  hb_buffer_set_direction(iBuffer, HB_DIRECTION_LTR);
  hb_buffer_set_script(iBuffer, hb_script_t(script));
  // Passing the whole string with an offset gives HarfBuzz the neighbouring characters as context.
  // Cluster values then count from the start of the text, not of the item.
  hb_buffer_add_utf16(iBuffer, reinterpret_cast<const uint16_t*>(iString), iLength, unsigned(start),
                      iItemLength);
  hb_shape(iFont, iBuffer, nullptr, 0);
  if (!hb_buffer_allocation_successful(iBuffer)) return 1;
  unsigned int count = 0;
  // Both arrays belong to the buffer and last until the next item clears it.
  iGlyphs = hb_buffer_get_glyph_infos(iBuffer, &count);
  iPositions = hb_buffer_get_glyph_positions(iBuffer, nullptr);
  iGlyphCount = int32_t(count);
  // Each unit's cluster begins at the first glyph of the last cluster that
  // starts at or before it (clusters rise from left to right).
  int32_t group = 0, next = 0;
  auto after = [&](int32_t g) {
    int32_t k = g;
    while (k < iGlyphCount && iGlyphs[k].cluster == iGlyphs[g].cluster) ++k;
    return k;
  };
  if (iGlyphCount) next = after(0);
  for (int32_t u = 0; u < iItemLength; ++u) {
    const uint32_t position = uint32_t(start + u);
    // Glyph clusters 0, 0, 2, 3 over four units give the map 0, 0, 2, 3: unit 1 has no glyph of
    // its own and stays with the group that starts at glyph 0.
    while (next < iGlyphCount && iGlyphs[next].cluster <= position) {
      group = next;
      next = after(group);
    }
    iLogClusters[u] = group;
  }
  iItemShaped = true;
  return 0;
}

// Counts the units that share the cluster of unit i, an offset within the item, and takes the
// glyphs up to the next cluster's first. With the map 0, 0, 2, 3, unit 0 yields n = 2 and glyphs 0
// and 1.
int32_t CFreeTypeShaper::ExtractCluster(int32_t i, TShapedCluster* cluster) {
  const int32_t first = iLogClusters[i];
  int32_t n = 1;
  while (i + n < iItemLength && iLogClusters[i + n] == first) ++n;
  const int32_t last = i + n < iItemLength ? iLogClusters[i + n] : iGlyphCount;
  cluster->count = 0;
  // After shaping, codepoint holds a glyph index. The provider's tag makes it a code that leads
  // back to this typeface; at most KMaxUnits glyphs are taken.
  for (int32_t g = first; g < last && cluster->count < TShapedCluster::KMaxUnits; ++g) {
    // HarfBuzz's y grows upward, the engine's downward.
    cluster->Append(int32_t(iTag | (iGlyphs[g].codepoint & 0xFFFF)), 0, iPositions[g].x_offset,
                    -iPositions[g].y_offset, 1);
  }
  return n;
}

// Returns 1 with a filled cluster and the cursor moved past its text. It returns 0 with the cursor
// unmoved when the position is outside the text, shaping failed or no glyph came out.
int32_t CFreeTypeShaper::Shape(const char16_t** cursor, const TShapingRun& run,
                               TShapedCluster* cluster) {
  const int32_t p = int32_t(*cursor - iString);
  if (p < 0 || p >= iLength) return 0;
  // Items are only walked forward, so a cursor before the current item finds nothing.
  while (iItemPosition + iItemLength <= p && iItemPosition + iItemLength < iLength)
    if (NextItem()) return 0;
  if (!iItemShaped || p < iItemPosition || p >= iItemPosition + iItemLength) return 0;
  int32_t n = ExtractCluster(p - iItemPosition, cluster);
  if (cluster->count == 0) return 0;
  // A cluster may reach past the run, because items are cut from the whole text; the cursor still
  // stops at the run's end.
  if (*cursor + n > run.runEnd) n = int32_t(run.runEnd - *cursor);
  if (n <= 0) return 0;
  *cursor += n;
  return 1;
}

}  // namespace VornRender
