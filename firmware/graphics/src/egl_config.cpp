// The ten fixed configurations, eglGetConfigs, eglChooseConfig (matching and
// sorting) and eglGetConfigAttrib.
#include <algorithm>

#include "egl_internal.h"

namespace root {

namespace {

// Expands a constant table of ten rows into descriptors and answers configuration queries from
// them. A config handle is the small integer id itself, from 1 to 10, and the descriptors stand in
// id order. Choosing copies a default request, overlays the caller's attribute pairs, filters the
// display's configs with one rule per attribute, then sorts the survivors by successive keys.
// Attribute queries come from the same descriptors unless the display maps the config to a vendor
// one, in which case many are forwarded. The three entry points need an initialized display.
struct ConfigRow {
  int id;
  uint32_t mask;
  int buffer, red, green, blue, alpha, luminance, depth, stencil, alphaMask, nativeRenderable;
  int surfaceType, bindRgb, bindRgba, colorBufferType, renderableType;
};

// clang-format off
constexpr ConfigRow kRows[TOTAL_NUMBER_OF_CONFIGS] = {
  // id mask  buf  R  G  B  A lum dep st am nr surf  rgb rgba type                  renderable
  { 1, 0x3, 16, 5, 6, 5, 0, 0, 0,  0, 0, 1, 0x87, 0, 0, EGL_RGB_BUFFER,       0},
  { 2, 0x1, 16, 5, 6, 5, 0, 0, 0,  0, 8, 1, 0x87, 0, 0, EGL_RGB_BUFFER,       EGL_OPENVG_BIT},
  { 3, 0x1, 32, 8, 8, 8, 8, 0, 0,  0, 0, 1, 0x85, 0, 0, EGL_RGB_BUFFER,       0},
  { 4, 0x1, 32, 8, 8, 8, 8, 0, 0,  0, 8, 1, 0x87, 0, 0, EGL_RGB_BUFFER,       EGL_OPENVG_BIT},
  { 5, 0x1, 16, 5, 6, 5, 0, 0, 16, 4, 0, 0, 0x05, 1, 0, EGL_RGB_BUFFER,       EGL_OPENGL_ES_BIT},
  { 6, 0x1, 32, 8, 8, 8, 8, 0, 16, 4, 0, 0, 0x05, 0, 1, EGL_RGB_BUFFER,       EGL_OPENGL_ES_BIT},
  { 7, 0x1, 16, 5, 6, 5, 0, 0, 16, 4, 0, 0, 0x05, 1, 0, EGL_RGB_BUFFER,       EGL_OPENGL_ES2_BIT},
  { 8, 0x1, 32, 8, 8, 8, 8, 0, 16, 4, 0, 0, 0x05, 0, 1, EGL_RGB_BUFFER,       EGL_OPENGL_ES2_BIT},
  { 9, 0x1, 16, 0, 0, 0, 8, 8, 0,  0, 8, 1, 0x85, 0, 0, EGL_LUMINANCE_BUFFER, EGL_OPENVG_BIT},
  {10, 0x1, 12, 0, 0, 0, 4, 8, 0,  0, 4, 1, 0x85, 0, 0, EGL_LUMINANCE_BUFFER, EGL_OPENVG_BIT},
};
// clang-format on

constexpr EGLConfigDescriptor makeDescriptor(const ConfigRow& r) {
  // Attributes without a set() call below, such as EGL_LEVEL, EGL_SAMPLES and the pbuffer limits,
  // keep the value that the empty braces give them.
  EGLConfigDescriptor d{};
  d.displayMask = r.mask;
  // Values are indexed by attribute, not by row column, so the column order of the table and the
  // numeric order of the EGL attributes are independent of each other.
  auto set = [&d](EGLint attribute, EGLint value) { d.ourConfig.values[CONFIG_ELEMENT(attribute)] = value; };
  set(EGL_BUFFER_SIZE, r.buffer);
  set(EGL_RED_SIZE, r.red);
  set(EGL_GREEN_SIZE, r.green);
  set(EGL_BLUE_SIZE, r.blue);
  set(EGL_ALPHA_SIZE, r.alpha);
  set(EGL_LUMINANCE_SIZE, r.luminance);
  set(EGL_DEPTH_SIZE, r.depth);
  set(EGL_STENCIL_SIZE, r.stencil);
  set(EGL_ALPHA_MASK_SIZE, r.alphaMask);
  set(EGL_NATIVE_RENDERABLE, r.nativeRenderable);
  set(EGL_SURFACE_TYPE, r.surfaceType);
  set(EGL_BIND_TO_TEXTURE_RGB, r.bindRgb);
  set(EGL_BIND_TO_TEXTURE_RGBA, r.bindRgba);
  set(EGL_COLOR_BUFFER_TYPE, r.colorBufferType);
  set(EGL_RENDERABLE_TYPE, r.renderableType);
  set(EGL_CONFIG_ID, r.id);
  set(EGL_CONFIG_CAVEAT, EGL_NONE);
  set(EGL_NATIVE_VISUAL_TYPE, EGL_NONE);
  set(EGL_TRANSPARENT_TYPE, EGL_NONE);
  return d;
}

// Builds the request that applies when the caller names no attributes. Elements not assigned here
// keep their initial value, which for a zero under an AtLeast rule means that any size will do.
constexpr EGLConfigContext makeDefaults() {
  EGLConfigContext c{};
  for (EGLint a : {EGL_CONFIG_CAVEAT, EGL_CONFIG_ID, EGL_NATIVE_RENDERABLE, EGL_NATIVE_VISUAL_TYPE,
                   EGL_TRANSPARENT_RED_VALUE, EGL_TRANSPARENT_GREEN_VALUE, EGL_TRANSPARENT_BLUE_VALUE,
                   EGL_BIND_TO_TEXTURE_RGB, EGL_BIND_TO_TEXTURE_RGBA, EGL_MIN_SWAP_INTERVAL,
                   EGL_MAX_SWAP_INTERVAL, EGL_RENDERABLE_TYPE})
    c.values[CONFIG_ELEMENT(a)] = EGL_DONT_CARE;
  // Every row has the window bit (0x4) in its surface type, so this default by itself rejects none
  // of them.
  c.values[CONFIG_ELEMENT(EGL_SURFACE_TYPE)] = EGL_WINDOW_BIT;
  c.values[CONFIG_ELEMENT(EGL_TRANSPARENT_TYPE)] = EGL_NONE;
  // This default hides the luminance configs 9 and 10: they can match only if the caller asks for
  // EGL_LUMINANCE_BUFFER or passes EGL_DONT_CARE for the buffer type.
  c.values[CONFIG_ELEMENT(EGL_COLOR_BUFFER_TYPE)] = EGL_RGB_BUFFER;
  return c;
}
constexpr EGLConfigContext defaultsEglConfig = makeDefaults();

// How a requested value is compared with a config's value. None leaves the attribute out of
// matching even if the caller supplied it; AtLeast takes the request as a minimum; Exact wants
// equality; Mask wants each requested bit present and tolerates extra ones.
enum class Rule : uint8_t { None, AtLeast, Exact, Mask };

// Matching rule per element (attribute - EGL_BUFFER_SIZE).
constexpr Rule kRules[EGL_NUM_OF_CONFIG_ATTRIBUTES] = {
    Rule::AtLeast,  // BUFFER_SIZE
    Rule::AtLeast,  // ALPHA_SIZE
    Rule::AtLeast,  // BLUE_SIZE
    Rule::AtLeast,  // GREEN_SIZE
    Rule::AtLeast,  // RED_SIZE
    Rule::AtLeast,  // DEPTH_SIZE
    Rule::AtLeast,  // STENCIL_SIZE
    Rule::Exact,    // CONFIG_CAVEAT
    Rule::Exact,    // CONFIG_ID
    Rule::Exact,    // LEVEL
    Rule::None,     // MAX_PBUFFER_HEIGHT
    Rule::None,     // MAX_PBUFFER_PIXELS
    Rule::None,     // MAX_PBUFFER_WIDTH
    Rule::Exact,    // NATIVE_RENDERABLE
    Rule::None,     // NATIVE_VISUAL_ID
    Rule::Exact,    // NATIVE_VISUAL_TYPE
    Rule::None,     // PRESERVED_RESOURCES
    Rule::AtLeast,  // SAMPLES
    Rule::AtLeast,  // SAMPLE_BUFFERS
    Rule::Mask,     // SURFACE_TYPE
    Rule::Exact,    // TRANSPARENT_TYPE
    Rule::Exact,    // TRANSPARENT_BLUE_VALUE
    Rule::Exact,    // TRANSPARENT_GREEN_VALUE
    Rule::Exact,    // TRANSPARENT_RED_VALUE
    Rule::None,     // NONE
    Rule::Exact,    // BIND_TO_TEXTURE_RGB
    Rule::Exact,    // BIND_TO_TEXTURE_RGBA
    Rule::Exact,    // MIN_SWAP_INTERVAL
    Rule::Exact,    // MAX_SWAP_INTERVAL
    Rule::AtLeast,  // LUMINANCE_SIZE
    Rule::AtLeast,  // ALPHA_MASK_SIZE
    Rule::Exact,    // COLOR_BUFFER_TYPE
    Rule::Mask,     // RENDERABLE_TYPE
};

// Keys in order of weight. EGL_NONE is a marker for a computed key, not an attribute to look up.
// EGL_CONFIG_ID has to stay last: ids are unique, so it settles every remaining tie and ends the
// recursion in sortConfigs.
constexpr EGLint configSortingOrder[11] = {
    EGL_CONFIG_CAVEAT, EGL_COLOR_BUFFER_TYPE, EGL_NONE /* colour-bit total */, EGL_BUFFER_SIZE,
    EGL_SAMPLE_BUFFERS, EGL_SAMPLES, EGL_DEPTH_SIZE, EGL_STENCIL_SIZE, EGL_ALPHA_MASK_SIZE,
    EGL_NATIVE_VISUAL_TYPE, EGL_CONFIG_ID};

// Gives the value by which one config is ordered at one key position; keyIndex must be below 11,
// which sortConfigs checks before it sorts.
EGLint sortKey(int id, int keyIndex) {
  const EGLConfigContext& c = eglDescriptor(id).ourConfig;
  EGLint attribute = configSortingOrder[keyIndex];
  if (attribute != EGL_NONE) return c.get(attribute);
  // Alpha is left out of the total for RGB configs but counted for luminance ones. Config 3 yields
  // 8 + 8 + 8 = 24 although its buffer size is 32, while config 10 yields 8 + 4 = 12.
  if (c.get(EGL_COLOR_BUFFER_TYPE) == EGL_RGB_BUFFER)
    return c.get(EGL_RED_SIZE) + c.get(EGL_GREEN_SIZE) + c.get(EGL_BLUE_SIZE);
  return c.get(EGL_LUMINANCE_SIZE) + c.get(EGL_ALPHA_SIZE);
}

// Sorts list[first..last] by key `keyIndex`, then each run of equal values
// by the following keys.
void sortConfigs(int* list, int first, int last, int keyIndex) {
  // Stops the recursion before the key table would be read past its end. With distinct ids in the
  // list, no run longer than one remains after the last key, so this is a backstop.
  if (keyIndex >= 11) {
    eglLog(1, "Configs cannot be sorted by this attribute");
    return;
  }
  eglLog(2, "Sorting by attribute 0x%04x", unsigned(keyIndex));
  eglLog(2, "Index %d to %d", first, last);
  // last is inclusive, hence the + 1 for the end iterator. For example, configs 1, 2, 5 and 7 tie
  // on the first keys; depth separates 1 and 2 (0) from 5 and 7 (16), the alpha mask puts 1 before
  // 2, and the id puts 5 before 7.
  std::stable_sort(list + first, list + last + 1,
                   [keyIndex](int a, int b) { return sortKey(a, keyIndex) < sortKey(b, keyIndex); });
  int runStart = first;
  // Runs one step beyond last so that the final run is closed as well. The i <= last test comes
  // first in the condition below, which keeps list[last + 1] from being read.
  for (int i = first + 1; i <= last + 1; ++i) {
    if (i <= last && sortKey(list[i], keyIndex) == sortKey(list[runStart], keyIndex)) continue;
    // A run of a single config is already in place, so only longer runs go on to the next key.
    if (i - 1 > runStart) sortConfigs(list, runStart, i - 1, keyIndex + 1);
    runStart = i;
  }
}

}  // namespace

const char eglConfigName[] = "Native, OpenVG, OpenGL ES";

// Row n must carry id n + 1. eglInitZav compares each descriptor's EGL_CONFIG_ID with its position
// and reports a mismatch, so a new or moved row needs its id adjusted too.
const EGLConfigDescriptor eglConfigDescriptors[TOTAL_NUMBER_OF_CONFIGS] = {
    makeDescriptor(kRows[0]), makeDescriptor(kRows[1]), makeDescriptor(kRows[2]), makeDescriptor(kRows[3]),
    makeDescriptor(kRows[4]), makeDescriptor(kRows[5]), makeDescriptor(kRows[6]), makeDescriptor(kRows[7]),
    makeDescriptor(kRows[8]), makeDescriptor(kRows[9])};

// Turns a handle back into an id, or 0 for null and anything outside the table. The range is
// tested at pointer width before narrowing, so a large pointer value cannot be cut down to a valid
// id.
int eglConfigId(EGLConfig config) {
  uintptr_t id = uintptr_t(config);
  return (id >= 1 && id <= uintptr_t(TOTAL_NUMBER_OF_CONFIGS)) ? int(id) : 0;
}

// Lists the display's configs in id order. With a null array it just counts them, which lets a
// caller size the array first.
EGLBoolean eglGetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint config_size, EGLint* num_config) {
  eglSetError(EGL_SUCCESS);
  if (!num_config) {
    eglLog(1, "eglGetConfigs : num_config is NULL");
    eglSetError(EGL_BAD_PARAMETER);
    return EGL_FALSE;
  }
  EGLDisplayContext* d = eglCheckDisplay("eglGetConfigs", dpy, true);
  if (!d) return EGL_FALSE;
  *num_config = 0;
  // With an array, nothing is written beyond config_size entries (none for a
  // size of 0 or less).
  if (configs && config_size <= 0) return EGL_TRUE;
  for (int id = 1; id <= TOTAL_NUMBER_OF_CONFIGS; ++id) {
    if (!eglConfigOnDisplay(id, d)) continue;
    eglLog(2, "Selecting config %d for display %d", id, int(d->id));
    if (configs) configs[*num_config] = eglConfigHandle(id);
    ++*num_config;
    // Testing after the increment is enough because an array with a size below 1 has already
    // returned above.
    if (configs && *num_config == config_size) break;
  }
  return EGL_TRUE;
}

EGLBoolean eglChooseConfig(EGLDisplay dpy, const EGLint* attrib_list, EGLConfig* configs, EGLint config_size,
                           EGLint* num_config) {
  eglSetError(EGL_SUCCESS);
  if (!num_config) {
    eglSetError(EGL_BAD_PARAMETER);
    return EGL_FALSE;
  }
  EGLDisplayContext* d = eglCheckDisplay("eglChooseConfig", dpy, true);
  if (!d) return EGL_FALSE;
  eglLog(2, "eglChooseConfig is trying to match attribute list to our own config");
  *num_config = 0;

  // Works on a copy, so one call's attributes do not carry over into the next.
  EGLConfigContext request = defaultsEglConfig;
  if (attrib_list) {
    // The list is pairs ended by EGL_NONE in a name position. EGL_NONE as a value, as in
    // EGL_CONFIG_CAVEAT, EGL_NONE, does not end it. A repeated attribute takes its last value.
    for (const EGLint* p = attrib_list; p[0] != EGL_NONE; p += 2) {
      // Besides rejecting unknown names, this keeps the index into request.values within range.
      // *num_config is already 0 when the call fails here.
      if (p[0] < EGL_BUFFER_SIZE || p[0] > EGL_RENDERABLE_TYPE) {
        eglSetError(EGL_BAD_ATTRIBUTE);
        return EGL_FALSE;
      }
      request.values[CONFIG_ELEMENT(p[0])] = p[1];
    }
  }

  int matches[TOTAL_NUMBER_OF_CONFIGS];
  int count = 0;
  for (int id = 1; id <= TOTAL_NUMBER_OF_CONFIGS; ++id) {
    eglLog(2, "Parsing config %d", id);
    if (!eglConfigOnDisplay(id, d)) continue;
    const EGLConfigContext& c = eglDescriptor(id).ourConfig;
    bool ok = true;
    for (int e = 0; e < EGL_NUM_OF_CONFIG_ATTRIBUTES && ok; ++e) {
      EGLint want = request.values[e], have = c.values[e];
      if (kRules[e] == Rule::None) continue;
      // Has to precede the rules: EGL_DONT_CARE is -1, which as a mask would demand all bits.
      if (want == EGL_DONT_CARE) {
        eglLog(2, "Ignoring DONT_CARE attribute %d", e);
        continue;
      }
      switch (kRules[e]) {
        case Rule::AtLeast:
          if (have < want) {
            eglLog(2, "Failed AtLeast attribute %d", e);
            ok = false;
          }
          break;
        case Rule::Exact:
          if (have != want) {
            eglLog(2, "Failed Exact attribute %d 0x%x", e, unsigned(e + EGL_BUFFER_SIZE));
            ok = false;
          }
          break;
        case Rule::Mask:
          eglLog(2, "Attribute = 0x%x, value = %d", unsigned(e + EGL_BUFFER_SIZE), want);
          // A request of 0x5 passes against 0x85 because no wanted bit is left over; a request of
          // 0x2 against 0x05 leaves 0x2 and fails.
          if ((want & ~have) != 0) {
            eglLog(2, "Failed Mask attribute %d", e);
            ok = false;
          }
          break;
        case Rule::None:
          break;
      }
    }
    if (ok) {
      eglLog(2, "Found matching EGL config %d", id);
      matches[count++] = id;
    }
  }
  // Finding nothing is a success with a count of 0, and configs is left untouched.
  if (count == 0) {
    eglLog(2, "No matching configs found");
    return EGL_TRUE;
  }
  sortConfigs(matches, 0, count - 1, 0);
  eglLog(2, "Configs sorted in the following order");
  for (int i = 0; i < count; ++i) eglLog(2, "Config #%d", matches[i]);

  *num_config = count;
  // With a null array the full number of matches is reported; otherwise the count is that of the
  // handles written.
  if (configs) {
    // A negative size writes nothing and counts nothing.
    int n = std::max(0, std::min(count, int(config_size)));
    *num_config = n;
    for (int i = 0; i < n; ++i) configs[i] = eglConfigHandle(matches[i]);
  }
  return EGL_TRUE;
}

EGLBoolean eglGetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value) {
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = eglCheckDisplay("eglGetConfigAttrib", dpy, true);
  if (!d) return EGL_FALSE;
  int id = eglConfigId(config);
  if (!id) {
    eglLog(1, "eglGetConfigAttrib : invalid config");
    eglSetError(EGL_BAD_CONFIG);
    return EGL_FALSE;
  }
  // EGL_NONE and EGL_PRESERVED_RESOURCES lie inside the numeric range but are not attributes a
  // config can be asked for, so they are excluded by name.
  if (attribute < EGL_BUFFER_SIZE || attribute > EGL_RENDERABLE_TYPE || attribute == EGL_NONE ||
      attribute == EGL_PRESERVED_RESOURCES) {
    eglLog(1, "eglGetConfigAttrib : egl bad attribute");
    eglSetError(EGL_BAD_ATTRIBUTE);
    return EGL_FALSE;
  }
  if (!eglConfigOnDisplay(id, d)) {
    eglLog(1, "eglGetConfigAttrib : egl bad display");
    eglSetError(EGL_BAD_DISPLAY);
    return EGL_FALSE;
  }
  if (!value) {
    eglSetError(EGL_BAD_PARAMETER);
    return EGL_FALSE;
  }
  eglLog(2, "Getting attribute 0x%04x for config %d", unsigned(attribute), id);
  // The map exists here because eglInitialize allocates it before it marks the display
  // initialized, and eglCheckDisplay has tested that mark.
  const EGLLocalConfig& lc = d->vendorConfigMap[id - 1];
  const EGLConfigContext& c = eglDescriptor(id).ourConfig;
  if (!lc.vendorConfigAvail) {
    *value = c.get(attribute);
    return EGL_TRUE;
  }
  // These come from our own table even for a vendor-backed config, so EGL_CONFIG_ID agrees with
  // the handle rather than with the vendor's numbering. eglCreateContext also reads
  // EGL_RENDERABLE_TYPE through this path.
  switch (attribute) {
    case EGL_CONFIG_ID:
    case EGL_LEVEL:
    case EGL_NATIVE_RENDERABLE:
    case EGL_SURFACE_TYPE:
    case EGL_BIND_TO_TEXTURE_RGB:
    case EGL_BIND_TO_TEXTURE_RGBA:
    case EGL_RENDERABLE_TYPE:
      *value = c.get(attribute);
      return EGL_TRUE;
    default:
      break;
  }
  eglLog(2, "Vndr eglGetConfigAttrib");
  EGLBoolean r = eglVendorTable.eglGetConfigAttribVndr(d->vendorDisplay, lc.vendorConfig, attribute, value);
  // Moves the vendor's error into the calling thread's slot, where eglGetError finds it.
  eglReadBack();
  return r;
}

}  // namespace root
