// The font registry: drivers, loaded fonts, typeface rings, family script
// records, substitution lines and the resolution of requests to typefaces.
#include "vornrender/fontregistry.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "vornbase/library.h"
#include "vornbase/unicode.h"
#include "vornrender/errors.h"
#include "vornrender/renderingengine.h"

namespace VornRender {

namespace {

// Exact comparison by UTF-16 unit. The lengths are compared first, so memcmp never reads past the
// shorter name, and each unit counts as two bytes.
bool SameName(const VornBase::TString& a, const VornBase::TString& b) {
  if (a.Length() != b.Length()) return false;
  return std::memcmp(a.Data(), b.Data(), size_t(a.Length()) * 2) == 0;
}

bool SameNameIgnoringCase(const VornBase::TString& a, const VornBase::TString& b) {
  return a.Length() == b.Length() && a.Compare(b, true) == 0;
}

// Visits typefaces in load order, then in order within each font. Both counts are read again on
// every step and nothing is copied, so f sees the live objects and may change them.
template <typename F>
void ForEachTypeface(const VornBase::TArray& resources, F f) {
  for (int32_t r = 0; r < resources.iCount; ++r) {
    CFontResource* res = resources.Item<CFontResource*>(r);
    for (int32_t i = 0; i < res->Count(); ++i) f(res->At(i));
  }
}

// Empties the table by setting its count to zero, which leaves the array itself in place to be
// filled again.
void ClearFallbackTable(CTypeface* t) {
  t->iFallbacks.iCount = 0;
  // The last-resort typeface may belong to a font that is going away.
  t->iLastResort = nullptr;
  t->iFallbackStamp = 0;
}

// A decimal number as text-to-double conversion reads it, independent of
// the locale: leading white space, a sign, digits, fraction and exponent;
// anything else gives 0.
double ParseFactor(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  // std::from_chars skips no white space and takes no plus sign, so both are consumed by hand
  // before the call.
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  const char* end = text + std::strlen(text);
  double value = 0;
  const auto r = std::from_chars(text, end, value, std::chars_format::general);
  // An error covers text without digits and values out of range. Text after a valid number is no
  // error: "1.5x" gives 1.5.
  if (r.ec != std::errc()) return 0;
  return negative ? -value : value;
}

}  // namespace

// ---- substitution lists ----

CFontRegistry::TSubstitutionList::~TSubstitutionList() {
  // The array holds plain pointers, so the entries have to be deleted one by one before the array
  // is released.
  for (int32_t i = 0; i < iEntries.iCount; ++i) delete At(i);
  iEntries.Reset();
}

// ---- construction ----

CFontRegistry::CFontRegistry() {
  // Each array is told its element size here, and every later Append passes the address of an
  // element of just that type.
  iRasterizers.Init(sizeof(CRasterizer*), 4);
  iResources.Init(sizeof(CFontResource*), 4);
  iFamilyScripts.Init(sizeof(TFamilyScripts), 4);
  iSubstitutions.Init(sizeof(TSubstitutionList*), 4);
}

// Fonts are deleted before the drivers that created them, so that a font being torn down still has
// its driver. The other lists do not depend on this order.
CFontRegistry::~CFontRegistry() {
  for (int32_t i = 0; i < iResources.iCount; ++i) delete Resource(i);
  iResources.Reset();
  for (int32_t i = 0; i < iSubstitutions.iCount; ++i)
    delete iSubstitutions.Item<TSubstitutionList*>(i);
  iSubstitutions.Reset();
  iFamilyScripts.Reset();
  for (int32_t i = 0; i < iRasterizers.iCount; ++i) delete Rasterizer(i);
  iRasterizers.Reset();
}

CFontRegistry* CFontRegistry::New(int32_t* err) {
  *err = 0;
  void* p = VornBase::Alloc(sizeof(CFontRegistry));
  if (!p) {
    *err = KErrNoMemory;
    return nullptr;
  }
  // Built in place in memory from VornBase::Alloc, so the object must be released through Delete,
  // which runs the destructor and frees with the matching call.
  return new (p) CFontRegistry;
}

void CFontRegistry::Delete(CFontRegistry* registry) {
  if (!registry) return;
  registry->~CFontRegistry();
  VornBase::Free(registry);
}

// ---- drivers ----

int32_t CFontRegistry::AddRasterizer(CRasterizer* rasterizer, CRasterizer** handle) {
  if (handle) *handle = rasterizer;
  // The registry owns the driver once this succeeds. On failure the caller keeps it, which is why
  // AddRasterizerLibrary deletes its library itself.
  return iRasterizers.Append(&rasterizer) ? KErrNoMemory : 0;
}

// Takes the driver out of the list and then deletes it, so the caller's pointer is dead after a
// result of 0. With KErrNotFound nothing is touched.
int32_t CFontRegistry::RemoveRasterizer(CRasterizer* rasterizer) {
  for (int32_t i = 0; i < iRasterizers.iCount; ++i) {
    if (Rasterizer(i) == rasterizer) {
      iRasterizers.Remove(i, 1);
      delete rasterizer;
      return 0;
    }
  }
  return KErrNotFound;
}

// Compares addresses and never reads through the argument, so a handle whose driver may already be
// gone can be tested here.
CRasterizer* CFontRegistry::HasRasterizer(CRasterizer* rasterizer) const {
  for (int32_t i = 0; i < iRasterizers.iCount; ++i)
    if (Rasterizer(i) == rasterizer) return rasterizer;
  return nullptr;
}

// Also a pure address test. The untyped pointer comes back as a typed one only when it is found in
// the list.
CFontResource* CFontRegistry::HasResource(const void* resource) const {
  for (int32_t i = 0; i < iResources.iCount; ++i)
    if (Resource(i) == resource) return Resource(i);
  return nullptr;
}

int32_t CFontRegistry::AddRasterizerLibrary(const VornBase::TString& name, int32_t) {
  int32_t err = 0;
  CRasterizerLibrary* library = CRasterizerLibrary::New(&err, name);
  if (!library) return err ? err : KErrNotFound;
  err = AddRasterizer(library, nullptr);
  if (err) delete library;
  return err;
}

// ---- loading and unloading ----

void CFontRegistry::ClearFallbacks() { ForEachTypeface(iResources, ClearFallbackTable); }

// Opens the data, offers it to the drivers in turn, stores the new font and then applies the
// caller's overrides to its typefaces. Name and style overrides must come before the ring search,
// because rings join typefaces by exactly these two values. Failures before the font is stored
// leave the registry unchanged.
int32_t CFontRegistry::LoadFontResource(CRenderingEngine* engine,
                                        const VornBase::TDataDescriptor& source,
                                        CFontResource** resource, const VornBase::TString* family,
                                        int32_t explicitOnly, uint32_t styleValue,
                                        uint32_t styleMask, int32_t rendering) {
  int32_t err = 0;
  VornBase::MData* data;
  // For this kind of source iA points to a file name, and the setting replaces opening the file as
  // it stands by a copy read into memory.
  if (source.iKind == 0 && iReadIntoMemory && source.iA)
    data = VornBase::CreateMemoryDataFromFileName(&err, *static_cast<const VornBase::TString*>(source.iA));
  else
    data = VornBase::CreateData(&err, source);
  if (!data) return err ? err : KErrBadArgument;

  if (iRasterizers.iCount == 0) {
    delete data;
    return KErrNotFound;
  }
  CFontResource* made = nullptr;
  // Drivers are asked in the order they were added. KErrOtherFormat passes the data on to the next
  // one; any other failure ends the search and is reported. When every driver declines, err is
  // back at 0 and the result is KErrNotFound.
  for (int32_t i = 0; i < iRasterizers.iCount && !made; ++i) {
    err = 0;
    made = Rasterizer(i)->CreateFontResource(&err, engine, data);
    if (made) break;
    if (err == KErrOtherFormat) {
      err = 0;
      continue;
    }
    break;
  }
  if (!made) {
    delete data;
    return err ? err : KErrNotFound;
  }
  // Records who owns data. A font without iData takes it over; one that arrived with iData already
  // set leaves this data to be deleted here, both when Append fails and at the end.
  bool handed = false;
  if (!made->iData) {
    made->iData = data;
    handed = true;
  }
  if (iResources.Append(&made)) {
    delete made;
    if (!handed) delete data;
    return KErrNoMemory;
  }
  if (resource) *resource = made;

  for (int32_t i = 0; i < made->Count(); ++i) {
    CTypeface* t = made->At(i);
    if (family) {
      t->iInstanceStamp = 0;
      t->iSpec.iName.Set(family->Data(), family->Length());
    }
    if (explicitOnly) t->iFlags |= KTypefaceOwnFamilyOnly;
    if (styleMask) {
      // Only the bits in styleMask are replaced. With style 0x5, mask 0x3 and value 0x2, the
      // result is 0x4 | 0x2 = 0x6.
      t->iInstanceStamp = 0;
      t->iSpec.iStyle = (t->iSpec.iStyle & ~styleMask) | (styleValue & styleMask);
    }
    t->iDefaultRendering = rendering;
    // A typeface that points to itself is alone in its ring. One that is already linked, perhaps
    // by its own driver, stays where it is.
    if (t->iNext != t) continue;
    CTypeface* partner = nullptr;
    // The new font is already in iResources, so a partner may also come from the same font. The
    // first typeface with equal name and style is enough, since all members of a ring hang
    // together.
    for (int32_t r = 0; r < iResources.iCount && !partner; ++r) {
      CFontResource* res = Resource(r);
      for (int32_t k = 0; k < res->Count(); ++k) {
        CTypeface* other = res->At(k);
        if (other != t && other->iSpec.iStyle == t->iSpec.iStyle &&
            SameName(other->iSpec.iName, t->iSpec.iName)) {
          partner = other;
          break;
        }
      }
    }
    if (partner) {
      // Inserts t directly behind partner in the circular list: A -> B -> A becomes A -> t -> B ->
      // A.
      t->iNext = partner->iNext;
      partner->iNext = t;
    }
  }
  // Tables filled before this load know nothing of the new font, so they are emptied for every
  // typeface.
  ClearFallbacks();
  ++iGeneration;
  if (!handed) delete data;
  return 0;
}

int32_t CFontRegistry::RemoveResource(CFontResource* resource) {
  int32_t index = -1;
  for (int32_t i = 0; i < iResources.iCount; ++i)
    if (Resource(i) == resource) index = i;
  if (index < 0) return KErrNotFound;
  iResources.Remove(index, 1);
  for (int32_t i = 0; i < resource->Count(); ++i) {
    CTypeface* p = resource->At(i);
    bool done = false;
    for (int32_t r = 0; r < iResources.iCount && !done; ++r) {
      CFontResource* res = Resource(r);
      for (int32_t k = 0; k < res->Count(); ++k) {
        CTypeface* other = res->At(k);
        if (other->iNext == p) {
          other->iNext = p->iNext;
          done = true;
          break;
        }
      }
    }
    p->iNext = p;
  }
  // The font has left iResources by now, so this reaches the remaining typefaces. It has to run
  // before the delete, while no pointer into the font dangles yet.
  ClearFallbacks();
  delete resource;
  ++iGeneration;
  // The typeface remembered by TypefaceById may have belonged to the deleted font, so the memory
  // is dropped whichever font it was.
  iCachedTypeface = nullptr;
  iCachedId = 0;
  return 0;
}

// ---- family script records ----

int32_t CFontRegistry::SetFamilyScripts(const VornBase::TString& family, uint32_t mask) {
  bool matched = false;
  for (int32_t i = 0; i < iFamilyScripts.iCount;) {
    TFamilyScripts& r = iFamilyScripts.Item<TFamilyScripts>(i);
    if (SameNameIgnoringCase(r.Family(), family)) {
      r.iScripts = mask;
      matched = true;
    } else {
      r.iScripts &= ~mask;
    }
    if (r.iScripts == 0) {
      iFamilyScripts.Remove(i, 1);
      // Removal moves the next record to index i, so i must not advance here.
      continue;
    }
    ++i;
  }
  int32_t err = 0;
  if (!matched && mask != 0) {
    TFamilyScripts r;
    // Clearing the whole record first leaves the unused tail of the name as zeros. At most 32
    // UTF-16 units are then copied, two bytes each.
    std::memset(&r, 0, sizeof r);
    r.iLength = family.Length() < 32 ? family.Length() : 32;
    std::memcpy(r.iFamily, family.Data(), size_t(r.iLength) * 2);
    r.iScripts = mask;
    err = iFamilyScripts.Append(&r) ? KErrNoMemory : 0;
  }
  // Counted up in every case, because other records may have lost bits even if the append failed.
  ++iGeneration;
  return err;
}

// Joins the class bits of all typefaces that pass the filters. A null family or style means no
// filter, and no match gives 0.
uint32_t CFontRegistry::FamilyScripts(const VornBase::TString* family,
                                      const uint32_t* style) const {
  uint32_t mask = 0;
  ForEachTypeface(iResources, [&](CTypeface* t) {
    if (family && !SameNameIgnoringCase(t->iSpec.iName, *family)) return;
    if (style && t->iSpec.iStyle != *style) return;
    mask |= t->iSpec.iFamilyClass;
  });
  return mask;
}

// Fills the list with distinct family names, sorted without regard to case. The first spelling met
// is the one kept. The list owns the copies, to be freed with ClearFamilyList; after KErrNoMemory
// it still holds the names gathered so far.
int32_t CFontRegistry::ListFamilies(VornBase::TArray* list) const {
  ClearFamilyList(list);
  int32_t err = 0;
  for (int32_t r = 0; r < iResources.iCount && !err; ++r) {
    CFontResource* res = Resource(r);
    for (int32_t k = 0; k < res->Count() && !err; ++k) {
      const VornBase::TString& name = res->At(k)->iSpec.iName;
      int32_t at = list->iCount;
      bool present = false;
      for (int32_t i = 0; i < list->iCount; ++i) {
        const int32_t c = list->Item<VornBase::CString*>(i)->Compare(name, true);
        if (c == 0) {
          present = true;
          break;
        }
        // The list is kept sorted, so the first greater name marks the insertion point and proves
        // that the name is not present further on.
        if (c > 0) {
          at = i;
          break;
        }
      }
      if (present) continue;
      VornBase::CString* copy = new VornBase::CString;
      if (!copy || copy->Set(name.Data(), name.Length())) {
        delete copy;
        err = KErrNoMemory;
        break;
      }
      if (list->Insert(&copy, at, 1)) {
        delete copy;
        err = KErrNoMemory;
      }
    }
  }
  return err;
}

// ---- substitutions ----

int32_t CFontRegistry::FindSubstitutionIndex(const VornBase::TString& family) const {
  for (int32_t i = 0; i < iSubstitutions.iCount; ++i) {
    const TSubstitutionList* l = SubstitutionList(i);
    if (l->Count() > 0 && SameNameIgnoringCase(l->At(0)->iName, family)) return i;
  }
  return -1;
}

// Asks for at least two entries, because a list needs one substitute behind its key to be of use.
const CFontRegistry::TSubstitutionList* CFontRegistry::FindSubstitutionList(
    const VornBase::TString& family) const {
  for (int32_t i = 0; i < iSubstitutions.iCount; ++i) {
    const TSubstitutionList* l = SubstitutionList(i);
    if (l->Count() >= 2 && SameNameIgnoringCase(l->At(0)->iName, family)) return l;
  }
  return nullptr;
}

int32_t CFontRegistry::AddSubstitution(const VornBase::TString& line) {
  TSubstitutionList* list = new TSubstitutionList;
  if (!list) return KErrNoMemory;
  int32_t err = 0;
  const char16_t* p = line.Data();
  const char16_t* const end = p + line.Length();
  while (p < end && !err) {
    while (p < end && (*p == u',' || *p == u' ')) ++p;
    if (p >= end) break;
    const char16_t* tokenStart = p;
    while (p < end && *p != u',') ++p;
    const char16_t* tokenEnd = p;
    double height = 1.0, width = 1.0;
    // Factor groups are peeled off from the right, one per pass, until the token no longer ends in
    // a brace. With a repeated key the leftmost group is read last and therefore wins.
    for (;;) {
      const char16_t* last = tokenEnd;
      while (last > tokenStart && last[-1] == u' ') --last;
      if (last == tokenStart || last[-1] != u'}') break;
      const char16_t* close = last - 1;
      const char16_t* open = close;
      while (open > tokenStart && *open != u'{') --open;
      // A closing brace without an opening one is left as part of the name.
      if (*open != u'{') break;
      const char16_t* equals = open + 1;
      while (equals < close && *equals != u'=') ++equals;
      const VornBase::TText key(open + 1, int32_t(equals - open - 1));
      // Without an equals sign the value is empty, which ParseFactor turns into 0, and the group
      // is then ignored.
      const char16_t* valueStart = equals < close ? equals + 1 : close;
      const VornBase::TText value(valueStart, int32_t(close - valueStart));
      char* utf8 = value.ToUtf8();
      if (!utf8) {
        err = KErrNoMemory;
        break;
      }
      const double factor = ParseFactor(utf8);
      VornBase::Free(utf8);
      // A factor that is not a positive finite number is ignored.
      const bool usable = std::isfinite(factor) && factor > 0;
      if (usable && key.Length() == 1 && key.Data()[0] == u'h') height = factor;
      if (usable && key.Length() == 1 && key.Data()[0] == u'w') width = factor;
      // Cuts the group off the token, so the next pass looks at what stands before it and the name
      // finally ends at the first group.
      tokenEnd = open;
    }
    if (err) break;
    TSubstitution* entry = new TSubstitution;
    if (!entry || entry->iName.Set(tokenStart, int32_t(tokenEnd - tokenStart))) {
      delete entry;
      err = KErrNoMemory;
      break;
    }
    entry->iHeight = height;
    entry->iWidth = width;
    if (list->iEntries.Append(&entry)) {
      delete entry;
      err = KErrNoMemory;
    }
  }
  bool stored = false;
  if (!err && list->Count() > 0) {
    const int32_t existing = FindSubstitutionIndex(list->At(0)->iName);
    if (list->Count() == 1) {
      // One name alone means "no substitutes", so the family's list is dropped and nothing is
      // stored.
      if (existing >= 0) {
        delete iSubstitutions.Item<TSubstitutionList*>(existing);
        iSubstitutions.Remove(existing, 1);
      }
    } else if (existing >= 0) {
      delete iSubstitutions.Item<TSubstitutionList*>(existing);
      iSubstitutions.Item<TSubstitutionList*>(existing) = list;
      stored = true;
    } else if (iSubstitutions.Append(&list)) {
      err = KErrNoMemory;
    } else {
      stored = true;
    }
  }
  ++iGeneration;
  // Frees the list whenever the registry did not take it: after an error, for an empty line and
  // for a line with a single name.
  if (!stored) delete list;
  return err;
}

// Applies the factors of the first substitute whose name equals face, case included. Entry 0 is
// the requested family itself, so the search starts at 1.
void CFontRegistry::ApplySubstitution(TInstanceValues* values, const VornBase::TString& requested,
                                      const VornBase::TString& face) const {
  const TSubstitutionList* list = FindSubstitutionList(requested);
  if (!list) return;
  for (int32_t k = 1; k < list->Count(); ++k) {
    const TSubstitution* s = list->At(k);
    if (!SameName(s->iName, face)) continue;
    // The height factor scales both axes of the transform, while the width factor goes into the
    // separate scale value. A factor of 1.0 leaves its value untouched.
    if (s->iHeight != 1.0) {
      const VornBase::TFixed f = VornBase::DoubleToFixed(s->iHeight);
      values->transform.Scale(f, f);
    }
    if (s->iWidth != 1.0) values->scale = VornBase::DoubleToFixed(s->iWidth);
    return;
  }
}

// ---- resolution ----

CTypeface* CFontRegistry::Resolve(CRenderingEngine* engine, const VornBase::TFontSpec& request,
                                  int32_t c, int32_t primary) {
  // 1. The family named for the needed scripts.
  const VornBase::TString* scriptFamily = nullptr;
  // Declared outside the block because scriptFamily points to it during the whole scoring loop.
  VornBase::TText scriptFamilyText;
  if (iFamilyScripts.iCount > 0 && (c != 0 || request.iFamilyClass != 0)) {
    // A given character decides the script, otherwise the request's own class bits do. A record
    // must cover all needed bits, and the first that does is taken.
    const uint32_t needed = c != 0 ? VornBase::GetScriptFlag(c) : request.iFamilyClass;
    for (int32_t i = 0; i < iFamilyScripts.iCount; ++i) {
      const TFamilyScripts& r = FamilyScriptRecord(i);
      if ((r.iScripts & needed) == needed) {
        scriptFamilyText = r.Family();
        scriptFamily = &scriptFamilyText;
        break;
      }
    }
  }
  // 2. The substitution list of the requested family.
  const TSubstitutionList* substitution =
      request.iName.Length() > 0 ? FindSubstitutionList(request.iName) : nullptr;

  // 3. Candidates.
  int32_t best = 0;
  CTypeface* chosen = nullptr;
  TInstanceValues requested;
  requested.From(request);
  TInstanceRecord source;
  source.From(requested);
  bool delegateAsked = false;
  int32_t from = 0;
  for (;;) {
    bool stop = false;
    for (int32_t r = from; r < iResources.iCount && !stop; ++r) {
      CFontResource* res = Resource(r);
      for (int32_t k = 0; k < res->Count(); ++k) {
        CTypeface* t = res->At(k);
        const bool explicitOnly = (t->iFlags & KTypefaceOwnFamilyOnly) != 0;
        // Typefaces loaded for their own family alone take part just in a primary request without
        // a character, and further down they also need a family match.
        if (explicitOnly && !(primary == 1 && c == 0)) continue;
        if (c != 0 && !t->HasGlyph(c)) continue;
        int32_t score = t->iSpec.MatchScore(request);
        // Each fallback rule below applies only while these bits are still 0, so a family match
        // from MatchScore is not overwritten, and the OR simply sets the rank: 0xFE for the script
        // family, 0xFF for family plus face name, 0xFD downwards for substitutes.
        auto familyBits = [&score] { return (uint32_t(score) >> 20) & 0xFF; };
        if (familyBits() == 0 && scriptFamily && SameNameIgnoringCase(*scriptFamily, t->iSpec.iName))
          score |= 0x0FE00000;
        // The joined name is longer than the family name, so a family as long as the request
        // cannot match. Family "Foo" with face "Bold" answers a request for "Foo Bold".
        if (familyBits() == 0 && t->iSpec.iName.Length() < request.iName.Length()) {
          const VornBase::TString* style = t->NativeFace();
          if (style) {
            VornBase::TStringBuffer<32> joined;
            joined.Set(t->iSpec.iName.Data(), t->iSpec.iName.Length());
            const char16_t space = u' ';
            joined.AppendUnits(&space, 1);
            joined.AppendUnits(style->Data(), style->Length());
            if (SameNameIgnoringCase(joined, request.iName)) score |= 0x0FF00000;
          }
        }
        if (familyBits() == 0 && substitution) {
          for (int32_t a = 1; a < substitution->Count(); ++a) {
            // Each later substitute ranks one step lower: the first gets 0xFD, the third 0xFB.
            // Entry 253 still gets 1 and entry 254 would reach 0, which ends the search.
            const int32_t bonus = 0x0FD00000 - (a - 1) * 0x100000;
            if (bonus <= 0) break;
            if (SameNameIgnoringCase(substitution->At(a)->iName, t->iSpec.iName)) {
              score |= bonus;
              break;
            }
          }
        }
        if (explicitOnly && familyBits() == 0) continue;
        if (c != 0) score |= 0x10000000;
        if (!(t->iFlags & KTypefaceScalable)) {
          // Starts from the best possible size mark. If even that cannot beat the current best,
          // the size this font would land on need not be worked out.
          score = (score & ~0x10000) | 0xFF00;
          if (score > best) {
            TInstanceRecord landed{};
            landed.size = 16;
            landed.scale = 0x10000;
            t->AdjustMatrix(reinterpret_cast<const int32_t*>(&source),
                            reinterpret_cast<int32_t*>(&landed));
            int32_t d = VornBase::SatSub(requested.size, landed.size);
            if (d != 0) {
              // The size mark drops by one for each unit of difference, with a floor at 0. A
              // difference of 3 gives 0xFF - 3 = 0xFC.
              const uint32_t m = VornBase::Magnitude(d) > 255 ? 255 : VornBase::Magnitude(d);
              score = (score & ~0xFF00) | int32_t((0xFF - m) << 8);
            }
          }
        }
        // Equal scores go to the name that sorts first, then to the face name that sorts first,
        // with a missing face name taken as empty. Fonts with different names thus win or lose
        // regardless of load order.
        if (score == best && chosen) {
          int32_t order = chosen->iSpec.iName.Compare(t->iSpec.iName, false);
          if (order == 0) {
            const VornBase::TString* a = chosen->NativeFace();
            const VornBase::TString* b = t->NativeFace();
            const VornBase::TText empty(u"", 0);
            order = (a ? *a : static_cast<const VornBase::TString&>(empty))
                        .Compare(b ? *b : static_cast<const VornBase::TString&>(empty), false);
          }
          if (order > 0) chosen = t;
        } else if (score > best) {
          best = score;
          chosen = t;
        }
      }
      // Tested after a whole font has been scored, so ties within that font are still settled
      // before the search ends.
      if (best >= KBestScore) stop = true;
    }
    // The delegate is asked once at most, and only when no typeface matched by family.
    if (stop || delegateAsked || ((uint32_t(best) >> 20) & 0xFF) != 0) break;
    MFontLoaderDelegate* delegate = engine ? engine->FontLoaderDelegate() : nullptr;
    if (!delegate) break;
    delegateAsked = true;
    const int32_t before = iResources.iCount;
    delegate->requestFamily(engine, request);
    if (iResources.iCount <= before) break;
    // The second round looks at the newly loaded fonts alone. best and chosen carry over, so the
    // new fonts have to beat the earlier result.
    from = before;
  }
  if (c != 0 && !(best & 0x10000000)) return nullptr;
  return chosen;
}

// Remembers the last hit, because the search runs through every typeface. Misses are not
// remembered, so an id that is loaded later will be found.
CTypeface* CFontRegistry::TypefaceById(int32_t id) {
  if (iCachedTypeface && iCachedId == id) return iCachedTypeface;
  CTypeface* found = nullptr;
  for (int32_t r = 0; r < iResources.iCount && !found; ++r) {
    CFontResource* res = Resource(r);
    for (int32_t k = 0; k < res->Count(); ++k) {
      if (res->At(k)->iNumber == id) {
        found = res->At(k);
        break;
      }
    }
  }
  if (found) {
    iCachedTypeface = found;
    iCachedId = id;
  }
  return found;
}

// Stops at the first font that reports an error; fonts before it have been reset by then and later
// ones have not.
int32_t CFontRegistry::ResetResources(int32_t value) {
  for (int32_t i = 0; i < iResources.iCount; ++i) {
    const int32_t e = Resource(i)->Reset(value);
    if (e) return e;
  }
  return 0;
}

void CFontRegistry::PurgeCaches() {
  for (int32_t i = 0; i < iResources.iCount; ++i) Resource(i)->ReleaseInstances();
}

// Deletes the strings but keeps the array, so the same list can be filled again. A null list is
// accepted.
void ClearFamilyList(VornBase::TArray* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->iCount; ++i) delete list->Item<VornBase::CString*>(i);
  list->iCount = 0;
}

}  // namespace VornRender
