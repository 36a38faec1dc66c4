// The font registry: the format drivers in the order they are offered new
// font data, the loaded font files with their typefaces, the family
// substitution lists and the family script records; and the resolution of a
// font request to a typeface. Every change that can alter a resolution
// raises the generation counter, which font handles compare.
// Used by the rendering engine, the font handles and the platform's font
// configuration.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/array.h"
#include "vornbase/data.h"
#include "vornbase/fontspec.h"
#include "vornbase/strings.h"
#include "vornrender/typeface.h"

namespace VornRender {

class CRenderingEngine;

class CFontRegistry {
 public:
  // A family named for scripts (at most 32 UTF-16 units).
  struct TFamilyScripts {
    char16_t iFamily[32];
    int32_t iLength;
    uint32_t iScripts;
    VornBase::TText Family() const { return VornBase::TText(iFamily, iLength); }
  };
  // One name of a substitution line with its factors.
  struct TSubstitution : public VornBase::Root {
    VornBase::CString iName;
    double iHeight = 1.0;
    double iWidth = 1.0;
  };
  // Entry 0 names the family substituted, entries 1 on its alternates, best
  // first.
  struct TSubstitutionList : public VornBase::Root {
    TSubstitutionList() { iEntries.Init(sizeof(TSubstitution*), 4); }
    ~TSubstitutionList();
    TSubstitutionList(const TSubstitutionList&) = delete;
    TSubstitutionList& operator=(const TSubstitutionList&) = delete;
    int32_t Count() const { return iEntries.iCount; }
    TSubstitution* At(int32_t i) const { return iEntries.Item<TSubstitution*>(i); }
    VornBase::TArray iEntries;
  };

  static constexpr int32_t KBestScore = 0x1FF5FFFF;

  CFontRegistry();
  ~CFontRegistry();
  CFontRegistry(const CFontRegistry&) = delete;
  CFontRegistry& operator=(const CFontRegistry&) = delete;
  // Engine-allocated (the registry is not a Root: it is made through New).
  static CFontRegistry* New(int32_t* err);
  static void Delete(CFontRegistry* registry);

  int32_t AddRasterizer(CRasterizer* rasterizer, CRasterizer** handle);
  int32_t RemoveRasterizer(CRasterizer* rasterizer);
  CRasterizer* HasRasterizer(CRasterizer* rasterizer) const;
  CFontResource* HasResource(const void* resource) const;
  int32_t RasterizerCount() const { return iRasterizers.iCount; }
  CRasterizer* Rasterizer(int32_t i) const { return iRasterizers.Item<CRasterizer*>(i); }
  int32_t ResourceCount() const { return iResources.iCount; }
  CFontResource* Resource(int32_t i) const { return iResources.Item<CFontResource*>(i); }

  int32_t LoadFontResource(CRenderingEngine* engine, const VornBase::TDataDescriptor& source,
                           CFontResource** resource, const VornBase::TString* family,
                           int32_t explicitOnly, uint32_t styleValue, uint32_t styleMask,
                           int32_t rendering);
  int32_t RemoveResource(CFontResource* resource);
  CTypeface* Resolve(CRenderingEngine* engine, const VornBase::TFontSpec& request,
                     int32_t codePoint, int32_t primary);
  uint32_t FamilyScripts(const VornBase::TString* family, const uint32_t* style) const;
  int32_t ListFamilies(VornBase::TArray* list) const;
  int32_t SetFamilyScripts(const VornBase::TString& family, uint32_t mask);
  int32_t AddSubstitution(const VornBase::TString& line);
  void ApplySubstitution(TInstanceValues* values, const VornBase::TString& requested,
                         const VornBase::TString& face) const;
  CTypeface* TypefaceById(int32_t id);
  int32_t ResetResources(int32_t value);
  void PurgeCaches();
  // Creates a rasterizer from a named library module and registers it.
  int32_t AddRasterizerLibrary(const VornBase::TString& name, int32_t flags);

  int32_t FamilyScriptRecordCount() const { return iFamilyScripts.iCount; }
  const TFamilyScripts& FamilyScriptRecord(int32_t i) const {
    return iFamilyScripts.Item<TFamilyScripts>(i);
  }
  int32_t SubstitutionListCount() const { return iSubstitutions.iCount; }
  const TSubstitutionList* SubstitutionList(int32_t i) const {
    return iSubstitutions.Item<TSubstitutionList*>(i);
  }

  VornBase::TArray iRasterizers;     // CRasterizer*, owned
  VornBase::TArray iResources;       // CFontResource*, owned
  VornBase::TArray iFamilyScripts;   // TFamilyScripts
  VornBase::TArray iSubstitutions;   // TSubstitutionList*, owned
  int32_t iGeneration = 0;
  uint8_t iReadIntoMemory = 1;
  CTypeface* iCachedTypeface = nullptr;
  int32_t iCachedId = 0;

 private:
  void ClearFallbacks();
  const TSubstitutionList* FindSubstitutionList(const VornBase::TString& family) const;
  int32_t FindSubstitutionIndex(const VornBase::TString& family) const;
};

}  // namespace VornRender
