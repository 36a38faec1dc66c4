// The EGL back end's surfaces over the OpenVG kit: creation, destruction,
// queries, attributes, copies and the lock-surface extension.
#include <algorithm>
#include <cstring>

#include "egl_env.h"
#include "egl_internal.h"
#include "egl_kit.h"
#include "graphics/blit.h"

namespace root {

namespace {

// Creates, queries, copies, locks and destroys the back end's surfaces. The four creation
// functions share one path: check the configuration and attributes, take a zeroed record from
// newRecord, fill in what the kind needs, and let finish attach the kit surface or undo the work.
// Two flags steer a surface's life: `current`, kept by the context code, postpones destruction and
// bars locking, while `locked` opens the bitmap pointer and pitch queries. Copying and the pointer
// query both reach the pixels through eglkit::getSurface.
constexpr EGLint kMaxPbufferSize = 2048;

// The handle is the descriptor's address and must not be null; each creation function tests it
// before calling this.
const EGLConfigContext* configOf(EGLConfig config) {
  return &static_cast<const EGLConfigDescriptor*>(config)->ourConfig;
}

// Reads the colour space, alpha format and (for windows) render buffer of an
// attribute list; false (EGL_BAD_PARAMETER stored) for a value outside the
// allowed ones.
bool readVgAttributes(const EGLint* attrib_list, EGLint* colorSpace, EGLint* alphaFormat, EGLint* renderBuffer) {
  // Without a list the caller's defaults stand.
  if (!attrib_list) return true;
  // The list holds name and value pairs closed by EGL_NONE, hence the step of two. If a name
  // occurs twice, the later value wins. Outputs may be partly written when a bad value stops the
  // walk, so callers drop them on failure.
  for (const EGLint* p = attrib_list; p[0] != EGL_NONE; p += 2) {
    switch (p[0]) {
      case EGL_VG_COLORSPACE:
        if (p[1] != EGL_VG_COLORSPACE_sRGB && p[1] != EGL_VG_COLORSPACE_LINEAR) {
          eglSetError(EGL_BAD_PARAMETER);
          return false;
        }
        *colorSpace = p[1];
        break;
      case EGL_VG_ALPHA_FORMAT:
        eglLog(2, "VG alpha format is 0x%x", unsigned(p[1]));
        if (p[1] != EGL_VG_ALPHA_FORMAT_NONPRE && p[1] != EGL_VG_ALPHA_FORMAT_PRE) {
          eglSetError(EGL_BAD_PARAMETER);
          return false;
        }
        *alphaFormat = p[1];
        break;
      case EGL_RENDER_BUFFER:
        // Pbuffer and pixmap creation pass null, so for them this attribute is skipped and its
        // value is not checked.
        if (!renderBuffer) break;
        if (p[1] != EGL_SINGLE_BUFFER && p[1] != EGL_BACK_BUFFER) {
          eglSetError(EGL_BAD_PARAMETER);
          return false;
        }
        *renderBuffer = p[1];
        break;
      // Other names pass without an error, because pbuffer creation looks for its own, such as
      // EGL_WIDTH, in a second walk.
      default:
        break;
    }
  }
  return true;
}

// Whether configuration `c` has `bit` in `attribute`; if not, logs `failure`
// and stores `error`.
bool configHas(const EGLConfigContext* c, EGLint attribute, EGLint bit, const char* failure, EGLint error) {
  // Meant for attributes that are bit masks. A surface type of window and pbuffer is 4 | 1 = 5;
  // asking it for EGL_PIXMAP_BIT gives 5 & 2 = 0 and fails.
  if (c->get(attribute) & bit) return true;
  eglLog(1, "%s", failure);
  eglSetError(error);
  return false;
}

// A zeroed record of a new surface of `surfaceType` for configuration `c`,
// with the fields every kind takes from them; null (EGL_BAD_ALLOC stored)
// when memory runs out.
VGSurfaceDescriptor* newRecord(const EGLConfigContext* c, EGLint surfaceType, EGLint rBuffer) {
  // The record belongs to the creation function until finish; after a success it lives until
  // eglDestroySurfaceAmanith frees it.
  auto* s = static_cast<VGSurfaceDescriptor*>(kdMalloc(sizeof(VGSurfaceDescriptor)));
  if (!s) {
    eglSetError(EGL_BAD_ALLOC);
    return nullptr;
  }
  // Fields that a kind does not fill keep this zero: a pbuffer, for example, reports resolutions
  // of 0, and the flags start as not current, not locked and not marked.
  memset(s, 0, sizeof *s);
  s->configID = c->get(EGL_CONFIG_ID);
  s->surfaceType = surfaceType;
  s->rBuffer = rBuffer;
  // Only the presence of a mask matters, so 1 bit and 8 bits both give true.
  s->alphaMask = c->get(EGL_ALPHA_MASK_SIZE) > 0;
  return s;
}

// Attaches a new kit surface, or frees the record and stores EGL_BAD_ALLOC.
VGSurfaceDescriptor* finish(VGSurfaceDescriptor* s, void* vgSurface) {
  // Success and failure both settle the error code here, so creation functions can return this
  // result directly.
  if (!vgSurface) {
    eglkit::destroySurface(vgSurface);
    kdFree(s);
    eglSetError(EGL_BAD_ALLOC);
    return nullptr;
  }
  s->vgSurface = vgSurface;
  eglSetError(EGL_SUCCESS);
  return s;
}

}  // namespace

EGLSurface eglCreateWindowSurfaceAmanith(EGLDisplay, EGLConfig config, EGLNativeWindowType win,
                                         const EGLint* attrib_list) {
  kdLogMessage("eglCreateWindowSurfaceAmanith");
  if (!config) {
    eglSetError(EGL_BAD_CONFIG);
    return nullptr;
  }
  eglenv::Lcd lcd{};
  // The structure is zeroed beforehand, so dimensions that the call does not fill in give a
  // resolution of 0.
  eglenv::env().lcdConfig(0, &lcd);
  const EGLConfigContext* c = configOf(config);
  // The first failing check decides the error the caller sees: window support, then attribute
  // values, then OpenVG support, then the window itself.
  if (!configHas(c, EGL_SURFACE_TYPE, EGL_WINDOW_BIT, "Config does not support window surfaces", EGL_BAD_MATCH))
    return nullptr;
  EGLint colorSpace = EGL_VG_COLORSPACE_sRGB, alphaFormat = EGL_VG_ALPHA_FORMAT_NONPRE, rBuffer = EGL_BACK_BUFFER;
  if (!readVgAttributes(attrib_list, &colorSpace, &alphaFormat, &rBuffer)) return nullptr;
  if (!configHas(c, EGL_RENDERABLE_TYPE, EGL_OPENVG_BIT, "Bad config", EGL_BAD_CONFIG)) return nullptr;
  // The translation hook is optional. A missing hook and a null result are treated alike, and both
  // are caught before a record exists that would need freeing.
  void* window = eglenv::env().translateWindow ? eglenv::env().translateWindow(win) : nullptr;
  if (!window) {
    eglSetError(EGL_BAD_NATIVE_WINDOW);
    return nullptr;
  }
  VGSurfaceDescriptor* s = newRecord(c, EGL_WINDOW_BIT, rBuffer);
  if (!s) return nullptr;
  s->alphaFormat = alphaFormat;
  s->colorSpace = colorSpace;
  // The size is read once, at creation, and the kit surface is built from the same numbers, so the
  // record describes the pixels that eglCopyBuffersAmanithInt later reads.
  eglenv::env().windowSize(window, &s->width, &s->height);
  s->hRes = EGLint(lcd.widthInMicrons * 1000);
  s->vRes = EGLint(lcd.heightInMicrons * 1000);
  return finish(s, eglkit::createSurface(s->width, s->height, colorSpace, s->alphaMask));
}

EGLSurface eglCreatePbufferSurfaceAmanith(EGLDisplay, EGLConfig config, const EGLint* attrib_list) {
  kdLogMessage("eglCreatePbufferSurfaceAmanith");
  if (!config) {
    eglSetError(EGL_BAD_CONFIG);
    return nullptr;
  }
  const EGLConfigContext* c = configOf(config);
  if (!configHas(c, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, "Config does not support pBuffer surfaces", EGL_BAD_MATCH))
    return nullptr;
  EGLint colorSpace = EGL_VG_COLORSPACE_sRGB, alphaFormat = EGL_VG_ALPHA_FORMAT_NONPRE;
  // A dimension missing from the list stays 0 and goes to the kit like that; if the kit returns no
  // surface, finish reports EGL_BAD_ALLOC.
  EGLint width = 0, height = 0;
  if (!readVgAttributes(attrib_list, &colorSpace, &alphaFormat, nullptr)) return nullptr;
  if (attrib_list) {
    // Second walk over the same list, for the names readVgAttributes lets through.
    for (const EGLint* p = attrib_list; p[0] != EGL_NONE; p += 2) {
      switch (p[0]) {
        case EGL_WIDTH:
        case EGL_HEIGHT:
          // Negative sizes are refused, since std::min would let them pass. Large ones are cut
          // instead: a width of 4096 becomes 2048, and a later query reports 2048.
          if (p[1] < 0) {
            eglSetError(EGL_BAD_PARAMETER);
            return nullptr;
          }
          (p[0] == EGL_WIDTH ? width : height) = std::min(p[1], kMaxPbufferSize);
          break;
        // These attributes prepare a pbuffer for use as an OpenGL ES texture, so their mere
        // presence is refused, whatever the value.
        case EGL_TEXTURE_FORMAT:
        case EGL_TEXTURE_TARGET:
        case EGL_MIPMAP_TEXTURE:
          eglLog(1, "Amanith does not support OpenGL ES");
          eglSetError(EGL_BAD_PARAMETER);
          return nullptr;
        default:
          break;
      }
    }
  }
  if (!configHas(c, EGL_RENDERABLE_TYPE, EGL_OPENVG_BIT, "This config does not support OpenVG", EGL_BAD_CONFIG))
    return nullptr;
  VGSurfaceDescriptor* s = newRecord(c, EGL_PBUFFER_BIT, EGL_SINGLE_BUFFER);
  if (!s) return nullptr;
  s->alphaFormat = alphaFormat;
  s->colorSpace = colorSpace;
  s->width = width;
  s->height = height;
  return finish(s, eglkit::createSurface(width, height, colorSpace, s->alphaMask));
}

EGLSurface eglCreatePixmapSurfaceAmanith(EGLDisplay, EGLConfig config, EGLNativePixmapType pixmap,
                                         const EGLint* attrib_list) {
  kdLogMessage("eglCreatePixmapSurfaceAmanith");
  eglLog(2, "eglCreatePixmapSurfaceAmanith");
  if (!config) {
    eglLog(1, "config is null");
    eglSetError(EGL_BAD_CONFIG);
    return nullptr;
  }
  const EGLConfigContext* c = configOf(config);
  if (!configHas(c, EGL_SURFACE_TYPE, EGL_PIXMAP_BIT, "Config does not support pixmap surfaces", EGL_BAD_MATCH))
    return nullptr;
  EGLint colorSpace = EGL_VG_COLORSPACE_sRGB, alphaFormat = EGL_VG_ALPHA_FORMAT_NONPRE;
  if (!readVgAttributes(attrib_list, &colorSpace, &alphaFormat, nullptr)) return nullptr;
  // The default set above is non-premultiplied, so the caller has to name EGL_VG_ALPHA_FORMAT_PRE
  // in the list. A null list therefore ends here with EGL_BAD_PARAMETER.
  if (alphaFormat != EGL_VG_ALPHA_FORMAT_PRE) {
    eglLog(1, "AmanithVG does not support non-premultiplied surfaces.");
    eglSetError(EGL_BAD_PARAMETER);
    return nullptr;
  }
  if (c->get(EGL_BUFFER_SIZE) != 32) {
    eglLog(1, "Failed to create Pixmap, only 32-bit pixmaps are supported");
    eglSetError(EGL_BAD_PARAMETER);
    return nullptr;
  }
  if (!configHas(c, EGL_RENDERABLE_TYPE, EGL_OPENVG_BIT, "This config does not support OpenVG", EGL_BAD_CONFIG))
    return nullptr;
  // The kit surface is built on the bitmap's own data pointer, so the pixel memory has to outlive
  // the surface.
  auto* bm = static_cast<EglBitMap*>(pixmap);
  VGSurfaceDescriptor* s = newRecord(c, EGL_PIXMAP_BIT, EGL_SINGLE_BUFFER);
  if (!s) {
    eglLog(1, "Failed to allocate VGSurfaceDescriptor");
    return nullptr;
  }
  s->alphaFormat = alphaFormat;
  s->colorSpace = colorSpace;
  s->height = bm->high;
  s->width = bm->wide;
  // The kit draws with the pixmap's own row distance.
  return finish(s, eglkit::createPixmapSurface(bm->data, bm->wide, bm->high, bm->stride, colorSpace, s->alphaMask));
}

EGLSurface eglCreatePbufferFromClientBufferAmanith(EGLDisplay, EGLenum buftype, EGLClientBuffer buffer,
                                                   EGLConfig config, const EGLint* attrib_list) {
  kdLogMessage("eglCreatePbufferFromClientBufferAmanith");
  if (!config) {
    eglSetError(EGL_BAD_CONFIG);
    return nullptr;
  }
  if (buftype != EGLenum(EGL_OPENVG_IMAGE)) {
    eglLog(1, "Invalid buftype");
    eglSetError(EGL_BAD_PARAMETER);
    return nullptr;
  }
  const EGLConfigContext* c = configOf(config);
  if (!configHas(c, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, "Config does not support pBuffer surfaces", EGL_BAD_MATCH))
    return nullptr;
  // The client buffer argument carries a VGImage handle in pointer form, not an address to read
  // from, hence the conversion through an integer.
  ndk::VGImage image = ndk::VGImage(uintptr_t(buffer));
  eglkit::ImageInfo info{};
  if (!eglkit::imageInfo(image, &info)) {
    eglLog(1, "Invalid client buffer");
    eglSetError(EGL_BAD_PARAMETER);
    return nullptr;
  }
  // The image can also become busy after creation, which is why eglMakeCurrentAmanithInt asks
  // again when it binds the surface.
  if (info.inUse) {
    eglLog(1, "Client buffer is in use");
    eglSetError(EGL_BAD_ACCESS);
    return nullptr;
  }
  // The list is searched only for the refused texture names. Size, colour space and alpha format
  // are taken from the image, whose pixels already exist in that form.
  if (attrib_list) {
    for (const EGLint* p = attrib_list; p[0] != EGL_NONE; p += 2) {
      if (p[0] == EGL_TEXTURE_FORMAT || p[0] == EGL_TEXTURE_TARGET || p[0] == EGL_MIPMAP_TEXTURE) {
        eglLog(1, "Amanith does not support OpenGL ES");
        eglSetError(EGL_BAD_PARAMETER);
        return nullptr;
      }
    }
  }
  if (!configHas(c, EGL_RENDERABLE_TYPE, EGL_OPENVG_BIT, "This config does not support OpenVG", EGL_BAD_CONFIG))
    return nullptr;
  VGSurfaceDescriptor* s = newRecord(c, EGL_PBUFFER_BIT, EGL_SINGLE_BUFFER);
  if (!s) return nullptr;
  s->clientBuffer = image;
  // The image's context is kept because locking, unlocking and the in-use test need it along with
  // the image handle.
  s->clientBufferContext = info.context;
  s->colorSpace = info.linear ? EGL_VG_COLORSPACE_LINEAR : EGL_VG_COLORSPACE_sRGB;
  s->alphaFormat = info.premultiplied ? EGL_VG_ALPHA_FORMAT_PRE : EGL_VG_ALPHA_FORMAT_NONPRE;
  s->width = info.width;
  s->height = info.height;
  return finish(s, eglkit::createSurfaceFromClient(image, s->width, s->height, s->colorSpace, s->alphaMask));
}

EGLBoolean eglDestroySurfaceAmanith(EGLDisplay, EGLSurface surface) {
  eglLog(2, "eglDestroySurfaceAmanith: 0x%08x", unsigned(uintptr_t(surface)));
  kdLogMessage("eglDestroySurfaceAmanith");
  auto* s = static_cast<VGSurfaceDescriptor*>(surface);
  if (!s) {
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  // A bound surface is only marked, and success is reported at once; eglMakeCurrentAmanithInt
  // destroys it when the holding thread next changes its binding.
  if (s->current) {
    s->markForDelete = 1;
    eglSetError(EGL_SUCCESS);
    return EGL_TRUE;
  }
  // With no kit surface attached, freeing the record is the whole job.
  if (!s->vgSurface) {
    kdFree(s);
    eglSetError(EGL_SUCCESS);
    return EGL_TRUE;
  }
  // The unlock takes the kit surface as an argument, so it must come before that surface is
  // destroyed.
  if (s->clientBuffer && s->clientBufferContext && s->isClientBufferLocked) {
    eglkit::imageUnlock(s->clientBufferContext, s->clientBuffer, s->vgSurface);
    s->isClientBufferLocked = 0;
  }
  s->clientBuffer = 0;
  s->clientBufferContext = nullptr;
  // The record is freed only after the kit has let go; on refusal the handle stays valid and the
  // call can be repeated.
  if (!eglkit::destroySurface(s->vgSurface)) {
    eglLog(1, "Amanith Surface 0x%08x was not destroyed", unsigned(uintptr_t(s)));
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  kdFree(s);
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglQuerySurfaceAmanith(EGLDisplay, EGLSurface surface, EGLint attribute, EGLint* value) {
  kdLogMessage("eglQuerySurfaceAmanith");
  eglSetError(EGL_SUCCESS);
  auto* s = static_cast<VGSurfaceDescriptor*>(surface);
  if (!s) {
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  // eglQuerySurfaceCommon works on plain fields, not on this record type, so the values are copied
  // out for it. The switch below handles what it declines, chiefly the attributes of the lock
  // extension.
  const EGLSurfaceQueryFields fields{.configId = s->configID,
                                     .surfaceType = s->surfaceType,
                                     .width = s->width,
                                     .height = s->height,
                                     .renderBuffer = s->rBuffer,
                                     .colorspace = s->colorSpace,
                                     .alphaFormat = s->alphaFormat,
                                     .horizontalResolution = s->hRes,
                                     .verticalResolution = s->vRes};
  if (eglQuerySurfaceCommon(fields, attribute, value)) return EGL_TRUE;
  switch (attribute) {
    case EGL_BITMAP_POINTER_KHR:
    case EGL_BITMAP_PITCH_KHR:
      // An unlocked surface has no address or pitch to offer, yet the query itself succeeds with
      // EGL_UNKNOWN.
      if (!s->locked) {
        *value = EGL_UNKNOWN;
        break;
      }
      // Locking refuses a current surface, but a surface can be locked first and bound afterwards.
      // Access to its pixels is denied while it may be drawn to.
      if (s->current) {
        eglLog(1, "Cannot query attribute of surface in current state");
        *value = attribute == EGL_BITMAP_POINTER_KHR ? 0 : EGL_UNKNOWN;
        eglSetError(EGL_BAD_ACCESS);
        return EGL_FALSE;
      }
      // The pitch is in bytes and follows from the width at four bytes a pixel: 320 pixels give
      // 1280.
      if (attribute == EGL_BITMAP_PITCH_KHR) {
        *value = s->width * 4;
      } else if (s->vgSurface) {
        void* pixels = eglkit::getSurface(s->vgSurface);
        eglLog(2, "Returning pointer to VGSurface 0x%08x", unsigned(uintptr_t(pixels)));
        *value = EGLint(uintptr_t(pixels));
      }
      break;
    // This and the offsets below are constants, answered whether or not the surface is locked.
    case EGL_BITMAP_ORIGIN_KHR: *value = EGL_UPPER_LEFT_KHR; break;
    // Offsets are bit positions within a 32-bit pixel: alpha from 24, red from 16, green from 8,
    // blue from 0. Opaque red thus reads as 0xFFFF0000.
    case EGL_BITMAP_PIXEL_RED_OFFSET_KHR: *value = 16; break;
    case EGL_BITMAP_PIXEL_GREEN_OFFSET_KHR: *value = 8; break;
    case EGL_BITMAP_PIXEL_BLUE_OFFSET_KHR: *value = 0; break;
    case EGL_BITMAP_PIXEL_ALPHA_OFFSET_KHR: *value = 24; break;
    default:
      eglLog(1, "Unknown attribute");
      eglSetError(EGL_BAD_ATTRIBUTE);
      return EGL_FALSE;
  }
  return EGL_TRUE;
}

EGLBoolean eglSurfaceAttribAmanith(EGLDisplay, EGLSurface surface, EGLint, EGLint) {
  eglSetError(EGL_SUCCESS);
  kdLogMessage("eglSurfaceAttribAmanith");
  // No attribute can be changed, so the call fails either way; the error only tells a null surface
  // from an unsupported request.
  eglSetError(surface ? EGL_BAD_PARAMETER : EGL_BAD_SURFACE);
  return EGL_FALSE;
}

EGLBoolean eglBindTexImageAmanith(EGLDisplay, EGLSurface, EGLint) {
  kdLogMessage("eglBindTexImageAmanith");
  eglSetError(EGL_BAD_SURFACE);
  return EGL_FALSE;
}

EGLBoolean eglReleaseTexImageAmanith(EGLDisplay, EGLSurface, EGLint) {
  kdLogMessage("eglReleaseTexImageAmanith");
  eglSetError(EGL_BAD_SURFACE);
  return EGL_FALSE;
}

EGLBoolean eglCopyBuffersAmanith(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target) {
  kdLogMessage("eglCopyBuffersAmanith");
  // Takes the outer surface object, which must not be null, and passes on its vendor record. The
  // query and lock functions here take the vendor record directly.
  auto* s = static_cast<EGLSurfaceDescriptor*>(surface);
  return eglCopyBuffersAmanithInt(dpy, static_cast<VGSurfaceDescriptor*>(s->vendorSurface),
                                  static_cast<EglBitMap*>(target));
}

EGLBoolean eglCopyBuffersAmanithInt(EGLDisplay, VGSurfaceDescriptor* s, EglBitMap* target) {
  kdLogMessage("eglCopyBuffersAmanithInt");
  eglLog(2, "eglCopyBuffersAmanithInt");
  // The null test stands first because the type checks read through the pointer.
  if (!s || (s->surfaceType != EGL_WINDOW_BIT && s->surfaceType != EGL_PBUFFER_BIT &&
             s->surfaceType != EGL_PIXMAP_BIT)) {
    eglLog(1, "eglCopyBuffersAmanith does not support the surface type");
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  auto* pixels = static_cast<const uint32_t*>(s->vgSurface ? eglkit::getSurface(s->vgSurface) : nullptr);
  if (!pixels) {
    eglLog(1, "Could not get the surface");
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  // Only the area common to both is copied, from the first pixel of each. A 640 by 480 surface and
  // a 320 by 600 target give 320 by 480, so neither side is overrun.
  uint32_t w = std::min<uint32_t>(target->wide, uint32_t(s->width));
  uint32_t h = std::min<uint32_t>(target->high, uint32_t(s->height));
  switch (target->bType) {
    case BMT_16BPP_RGB565:
      // The raster functions count strides in pixels while the target's stride is in bytes: a row
      // of 640 bytes is 320 pixels at 16 bits, or 160 at 32 bits in the case below.
      RasterARGB8888ToRGB565Copy(pixels, uint32_t(s->width), 0, static_cast<uint16_t*>(target->data),
                                 target->stride / 2u, 0, w, h);
      break;
    // The three 32-bit layouts share one copy call, with no separate step for alpha or
    // premultiplication.
    case BMT_32BPP_XRGB8888:
    case BMT_32BPP_ARGB8888:
    case BMT_32BPP_ARGB8888_PMA:
      RasterCopyC32(pixels, uint32_t(s->width), 0, static_cast<uint32_t*>(target->data), target->stride / 4u, 0, w, h);
      break;
    default:
      eglLog(1, "eglCopyBuffersAmanith doesn't support target NativePixmapType %x", unsigned(target->bType));
      eglSetError(EGL_BAD_MATCH);
      return EGL_FALSE;
  }
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglLockSurfaceKHRAmanith(EGLDisplay, EGLSurface surface, const EGLint*) {
  kdLogMessage("eglLockSurfaceKHRAmanith");
  auto* s = static_cast<VGSurfaceDescriptor*>(surface);
  if (!s) {
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  // Locks do not nest, and a surface being drawn to cannot be locked; both cases give
  // EGL_BAD_ACCESS.
  if (s->locked || s->current) {
    eglSetError(EGL_BAD_ACCESS);
    return EGL_FALSE;
  }
  // Locking changes only this flag, which opens the pointer and pitch queries; the kit is not
  // called.
  s->locked = 1;
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglUnlockSurfaceKHRAmanith(EGLDisplay, EGLSurface surface) {
  kdLogMessage("eglUnlockSurfaceKHRAmanith");
  auto* s = static_cast<VGSurfaceDescriptor*>(surface);
  if (!s) {
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  // An unlock without a matching lock is an error and leaves the surface unchanged.
  if (!s->locked) {
    eglSetError(EGL_BAD_ACCESS);
    return EGL_FALSE;
  }
  // From here on the pointer and pitch queries answer EGL_UNKNOWN again, and nothing is copied
  // back.
  s->locked = 0;
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

}  // namespace root
