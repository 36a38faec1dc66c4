// The types the service table's signatures use.
// Used by the service table's list and by the root task and the OpenVG kit,
// which fill its rows.
//
// Records owned by the services' own headers (ndk/stat.h, ndk/pthread.h,
// ...) are only declared here, so that the table does not depend on them:
// define each as `struct NAME { ... };` in namespace ndk. The graphics
// scalar types are those of the handset's EGL 1.2, OpenGL ES 1.x and
// OpenVG 1.1 (all 32-bit where they name an enumeration or a handle).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "ndk/devices.h"
#include "ndk/message.h"
#include "ndk/types.h"

namespace ndk {

// Records defined by the services' headers.
struct stat;
struct dirent;
struct pollfd;
struct timespec;
struct timeval;
struct DIR;
struct flock;
struct shmid_ds;
struct sem_t;
struct pthread_attr_t;
struct pthread_mutex_t;
struct pthread_mutexattr_t;
struct pthread_cond_t;
struct pthread_condattr_t;
struct pthread_once_t;
struct graphicsInit_t;
struct LcdConfig;
using pthread_key_t = uint32_t;

// OpenVG 1.1.
using VGfloat = float;
using VGbyte = int8_t;
using VGubyte = uint8_t;
using VGshort = int16_t;
using VGint = int32_t;
using VGuint = uint32_t;
using VGbitfield = uint32_t;
using VGboolean = int32_t;
using VGHandle = uint32_t;
using VGPath = VGHandle;
using VGImage = VGHandle;
using VGMaskLayer = VGHandle;
using VGFont = VGHandle;
using VGPaint = VGHandle;
using VGErrorCode = int32_t;
using VGParamType = int32_t;
using VGMaskOperation = int32_t;
using VGPathDatatype = int32_t;
using VGPaintMode = int32_t;
using VGImageFormat = int32_t;
using VGImageChannel = int32_t;
using VGTilingMode = int32_t;
using VGHardwareQueryType = int32_t;
using VGHardwareQueryResult = int32_t;
using VGStringID = int32_t;
using VGUErrorCode = int32_t;
using VGUArcType = int32_t;

// OpenGL ES 1.x.
using GLenum = uint32_t;
using GLboolean = uint8_t;
using GLbitfield = uint32_t;
using GLbyte = int8_t;
using GLshort = int16_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLubyte = uint8_t;
using GLushort = uint16_t;
using GLuint = uint32_t;
using GLfloat = float;
using GLclampf = float;
using GLfixed = int32_t;
using GLclampx = int32_t;
using GLintptr = int32_t;
using GLsizeiptr = int32_t;

// EGL 1.2.
using EGLBoolean = uint32_t;
using EGLint = int32_t;
using EGLenum = uint32_t;
using EGLDisplay = void*;
using EGLConfig = void*;
using EGLSurface = void*;
using EGLContext = void*;
using EGLClientBuffer = void*;
using EGLNativeDisplayType = void*;
using EGLNativeWindowType = void*;
using EGLNativePixmapType = void*;

}  // namespace ndk
