// The driver and resource boilerplate of the formats whose files hold one
// typeface (the compact bitmap and Ovf4 formats).
#pragma once
#include <cstdint>

#include "vornbase/data.h"
#include "vornrender/errors.h"
#include "vornrender/typeface.h"

namespace VornRender {

// A new driver object; error 1 when memory runs out.
template <class TDriver>
TDriver* NewOneFaceDriver(int32_t* err) {
  TDriver* r = new TDriver;
  *err = r ? 0 : KErrNoMemory;
  return r;
}

// A resource holding the one typeface that TFace::Load reads from the data;
// any error (the loader's, or 1 when memory runs out) deletes both.
template <class TResource, class TFace>
TResource* NewOneFaceResource(int32_t* err, MTypefaceEngine* engine, VornBase::MData* data) {
  *err = 0;
  TResource* res = new TResource;
  if (!res) {
    *err = KErrNoMemory;
    return nullptr;
  }
  VornBase::TDataReader reader(data);
  TFace* t = TFace::Load(err, engine, reader);
  if (t && res->AddTypeface(t)) {
    *err = KErrNoMemory;
    delete t;
    t = nullptr;
  }
  if (!t) {
    delete res;
    return nullptr;
  }
  return res;
}

}  // namespace VornRender
