// The screen surface: one screen-sized 32-bit EGL pixmap surface that the
// web engine draws into with OpenVG, over a pixmap from the shared graphics
// heap (opaque white at first). The engine reads the display and the
// surface through the two variables; buffers copy regions of it.
#pragma once

#include <cstdint>

#include "ndk/bitmap.h"
#include "ndk/thunk_types.h"

namespace Aurel::Platform::Graphics {

// Sets up the display (the handset's default, OpenVG bound), the pixmap and
// the surface the first time; later calls find them. Answers the surface
// (none when EGL refused it: logged).
ndk::EGLSurface createScreenSurface();
// Destroys the surface, returns the pixmap's memory and terminates the
// display; nothing when there is no display. A later creation builds them
// again.
void destroyScreenSurface();

// The variables the engine reads.
ndk::EGLDisplay* screenDisplay();
ndk::EGLSurface* screenSurface();
// The pixmap behind the surface, or null.
const ndk::BitMap* screenPixmap();

// Constants the engine asks the platform for.
int32_t fixedValueTwo();
int32_t fixedValueOne();

}  // namespace Aurel::Platform::Graphics
