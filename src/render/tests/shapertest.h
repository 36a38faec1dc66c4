// Helpers of the shaper tests: codes written as hex, the clusters a shaper
// set cuts a text into, and fribidi's Arabic shaping as the oracle of the
// Arabic forms.
#pragma once
#include <fribidi.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "vornrender/shaper.h"

namespace ShaperTest {

template <typename T>
std::string Hex(const T& codes) {
  std::string s;
  char b[16];
  for (auto c : codes) {
    std::snprintf(b, sizeof b, "%s%04X", s.empty() ? "" : " ", unsigned(c));
    s += b;
  }
  return s;
}

// Every cluster of the whole text through the set (no provider, logical
// order).
inline std::vector<VornRender::TShapedCluster> SetClusters(VornRender::CShaperSet* set,
                                                          const std::u16string& text) {
  const char16_t* p = text.data();
  const VornRender::TShapingRun run{p, p + text.size(), p, p + text.size(), 0, {}, 0, nullptr};
  std::vector<VornRender::TShapedCluster> out;
  if (set->Prepare(run, 0)) return out;
  VornRender::TShapedCluster c, pending;
  int32_t consumed = 0;
  while (set->Next(&consumed, &c, &pending)) out.push_back(c);
  return out;
}

// fribidi's forms of a logical-order text: joining types, joining over one
// right-to-left level, shaping with presentation forms and ligatures (the
// unit a ligature takes becomes U+FEFF).
inline std::vector<uint32_t> FribidiShape(const std::u16string& text) {
  const FriBidiStrIndex n = FriBidiStrIndex(text.size());
  std::vector<FriBidiChar> str(text.begin(), text.end());
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiJoiningType> joining(n);
  std::vector<FriBidiLevel> levels(n, 1);
  fribidi_get_bidi_types(str.data(), n, types.data());
  fribidi_get_joining_types(str.data(), n, joining.data());
  std::vector<FriBidiArabicProp> props(joining.begin(), joining.end());
  fribidi_join_arabic(types.data(), n, levels.data(), props.data());
  fribidi_shape_arabic(FRIBIDI_FLAGS_ARABIC, levels.data(), n, props.data(), str.data());
  return std::vector<uint32_t>(str.begin(), str.end());
}

// The same as the engine's Arabic shaper gives its forms: an isolated
// letter as the letter itself (the isolated noon as U+FEE5 on both sides),
// and without the units that ligatures took.
inline std::vector<uint32_t> FribidiForms(const std::u16string& text) {
  static const std::map<uint32_t, uint32_t> isolated = [] {
    std::map<uint32_t, uint32_t> m;
    for (char16_t c = 0x621; c <= 0x64A; ++c) {
      const uint32_t form = FribidiShape(std::u16string(1, c))[0];
      if (form != c && c != 0x646) m[form] = c;
    }
    return m;
  }();
  std::vector<uint32_t> out;
  for (uint32_t c : FribidiShape(text)) {
    if (c == 0xFEFF) continue;
    const auto it = isolated.find(c);
    out.push_back(it == isolated.end() ? c : it->second);
  }
  return out;
}

}  // namespace ShaperTest
