// Named libraries of entry points and the general array sort.
// Used by the rendering library.
#pragma once

#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/strings.h"

namespace VornBase {

class CLibrary : public Root {
 public:
  virtual ~CLibrary() = default;
  virtual void* Lookup(const char* name) = 0;
};

// The only library: this system loads no modules, so every look-up finds
// nothing.
class CQeDefLibrary : public CLibrary {
 public:
  static CQeDefLibrary* Create(int32_t* err, const TString& name);
  static CQeDefLibrary* CreateDefault(int32_t* err, const TString& name);
  void* Lookup(const char*) override { return nullptr; }
};

typedef int (*TCompareFunction)(const void* a, const void* b);

// Sorts count elements of size bytes in place (not stable): a quicksort
// with a middle pivot and a three-way partition, so runs of equal keys cost
// linear time; the recursion always takes the smaller side.
void QSort(void* base, uint32_t count, uint32_t size, TCompareFunction compare);

}  // namespace VornBase
