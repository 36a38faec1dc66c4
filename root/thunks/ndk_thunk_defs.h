// The service table's 433 slots, in slot order: the one list that the root
// task's table, the host's stubs and the tests share.
//
//   X(slot, result, member, (parameters), function)
//
// The table's member `member` sits at byte 4 x slot and has the type
// `member_func` = result (*)(parameters). The last column says what the
// root task stores there, and in which pass of the table's set-up
// (root/thunks.h):
//   FN(f)                  the first pass stores f;
//   THREAD_FN(f)           a row of the thread pass: the first pass stores f
//                          and the thread pass stores it again, once the
//                          thread table is ready;
//   THREAD_FN_AFTER(g, f)  a row of the thread pass that the first pass
//                          fills with g, the thread pass with f.
// Each function's type must be exactly `member_func` (the build checks it):
// the row is what native programs call. Slots 99-194 are the OpenVG kit's
// own entry points.
//
// Users that only need the layout (the host's stubs) expand the list with a
// macro that ignores the last column.
#pragma once

#include "ndk/thunk_types.h"

// Holds the service table as a macro that applies a caller's macro X to one row per slot, so that
// types, struct members, checks, names and stored functions all come from the same rows.
// ndk_thunk.h expands it four times to build and check the layout, and ndk_thunk.cpp twice, once
// for each set-up pass, to fill the table. Row order fixes the order of the struct members, so a
// row that is moved, added or dropped shifts the slots after it and is caught by the offset
// checks.
#define NDK_THUNK_COUNT 433

// clang-format off
#define NDK_THUNK_DEFS(X) \
  /* ---- 0: time and timers */ \
  X(0, int, set_timer, (ndk::TimeInterval_t msec, uint32_t cookie, ndk::ExistingTimer_t* prev), FN(root::set_timer)) \
  X(1, ndk::TimeInterval_t, getticks, (), FN(root::getticks)) \
  X(2, ndk::TimeInterval_t, gettickspersecond, (), FN(root::gettickspersecond)) \
  X(3, int, getutctime, (ndk::Time_t* out), FN(root::getutctime)) \
  X(4, int, nanosleep, (const ndk::timespec* req, ndk::timespec* rem), FN(root::nanosleep)) \
  X(5, uint32_t, getfastticks, (), FN(root::getfastticks)) \
  X(6, uint32_t, getfasttickspersecond, (), FN(root::getfasttickspersecond)) \
  X(7, int, getlocaltime, (const uint64_t* base, uint64_t* localtime, int* isdst), FN(root::getlocaltime)) \
  /* ---- 8: messages */ \
  X(8, int, post_mesg, (ndk::pthread_t destination, ndk::message_t* message), FN(root::post_mesg)) \
  X(9, ndk::pthread_t, get_mesg, (ndk::message_t* message), FN(root::get_mesg)) \
  X(10, ndk::pthread_t, get_mesg_sys, (ndk::message_t* message), FN(root::get_mesg_sys)) \
  X(11, int, peek_mesg, (), FN(root::peek_mesg)) \
  /* ---- 12: shared memory */ \
  X(12, int, shmget, (int32_t key, size_t size, int flags), FN(root::shmget)) \
  X(13, void*, shmat, (int id, const void* addr, int flags), FN(root::shmat)) \
  X(14, int, shmdt, (const void* addr), FN(root::shmdt)) \
  X(15, int, shmctl, (int id, int cmd, ndk::shmid_ds* buf), FN(root::shmctl)) \
  /* ---- 16: heap and memory */ \
  X(16, void*, sbrk, (int increment), FN(root::sbrk)) \
  X(17, int, brk, (void* address), FN(root::brk)) \
  X(18, int, mprotect, (void* start, size_t length, int protection), FN(root::mprotect)) \
  X(19, int, getpagesize, (), FN(root::getpagesize)) \
  /* ---- 20: arguments, environment, keys, exit, version, library loading */ \
  X(20, char**, thread_get_args, (), FN(root::thread_get_args)) \
  X(21, char**, thread_get_env, (), FN(root::thread_get_env)) \
  X(22, int32_t, ftok, (const char* path, int proj_id), FN(root::ftok)) \
  X(23, void, _exit, (int status), FN(root::_exit)) \
  X(24, void, get_root_version, (int* max, int* min), FN(root::get_root_version)) \
  X(25, int, loadlibrary, (const char* library, const uint8_t* hash), FN(root::loadlibrary)) \
  /* ---- 26: fast clock, interrupts, memory pool */ \
  X(26, void, disable_fastclock_rollover, (), FN(root::disable_fastclock_rollover)) \
  X(27, int, get_fast_ticks, (), FN(root::get_fast_ticks)) \
  X(28, void, enable_fastclock_rollover, (), FN(root::enable_fastclock_rollover)) \
  X(29, void, enable_interrupts, (), FN(root::enable_interrupts)) \
  X(30, void, disable_interrupts, (), FN(root::disable_interrupts)) \
  X(31, int, getmempoolinfo, (ndk::sys_mempool_info_t* info), FN(root::getmempoolinfo)) \
  /* ---- 32: logging and last error */ \
  X(32, void, log_print, (unsigned level, const char* text), FN(root::log_print)) \
  X(33, void, log_vprintf, (unsigned level, const char* format, va_list args), FN(root::log_vprintf)) \
  X(34, int, getlasterr, (), FN(root::getlasterr)) \
  X(35, void, setlasterr, (int code), FN(root::setlasterr)) \
  /* ---- 36: threads, keys, mutexes */ \
  X(36, ndk::pthread_t, pthread_self, (), THREAD_FN(root::root_pthread_self)) \
  X(37, int, pthread_equal, (ndk::pthread_t a, ndk::pthread_t b), THREAD_FN(root::root_pthread_equal)) \
  X(38, int, pthread_attr_init, (ndk::pthread_attr_t* attr), THREAD_FN(root::root_pthread_attr_init)) \
  X(39, int, pthread_attr_destroy, (ndk::pthread_attr_t* attr), THREAD_FN(root::root_pthread_attr_destroy)) \
  X(40, int, pthread_attr_getdetachstate, (const ndk::pthread_attr_t* attr, int* state), FN(root::pthread_attr_getdetachstate)) \
  X(41, int, pthread_attr_setdetachstate, (ndk::pthread_attr_t* attr, int state), FN(root::pthread_attr_setdetachstate)) \
  X(42, int, pthread_attr_getstack, (const ndk::pthread_attr_t* attr, void** stackaddr, size_t* stacksize), FN(root::pthread_attr_getstack)) \
  X(43, int, pthread_attr_setstack, (ndk::pthread_attr_t* attr, void* stackaddr, size_t stacksize), FN(root::pthread_attr_setstack)) \
  X(44, void, pthread_exit, (void* value), THREAD_FN(root::root_pthread_exit)) \
  X(45, int, pthread_kill, (ndk::pthread_t thread, int signal), THREAD_FN(root::root_pthread_kill)) \
  X(46, int, pthread_join, (ndk::pthread_t thread, void** value), FN(root::pthread_join)) \
  X(47, int, pthread_detach, (ndk::pthread_t thread), FN(root::pthread_detach)) \
  X(48, int, pthread_mutex_destroy, (ndk::pthread_mutex_t* m), THREAD_FN(root::root_pthread_mutex_destroy)) \
  X(49, int, pthread_mutex_init, (ndk::pthread_mutex_t* m, const ndk::pthread_mutexattr_t* attr), THREAD_FN(root::root_pthread_mutex_init)) \
  X(50, int, pthread_mutexattr_destroy, (ndk::pthread_mutexattr_t* attr), THREAD_FN(root::root_pthread_mutexattr_destroy)) \
  X(51, int, pthread_mutexattr_init, (ndk::pthread_mutexattr_t* attr), THREAD_FN(root::root_pthread_mutexattr_init)) \
  X(52, int, pthread_mutexattr_gettype, (const ndk::pthread_mutexattr_t* attr, int* type), FN(root::pthread_mutexattr_gettype)) \
  X(53, int, pthread_mutexattr_settype, (ndk::pthread_mutexattr_t* attr, int type), FN(root::pthread_mutexattr_settype)) \
  X(54, int, pthread_mutex_lock, (ndk::pthread_mutex_t* m), THREAD_FN(root::root_pthread_mutex_lock)) \
  X(55, int, pthread_mutex_trylock, (ndk::pthread_mutex_t* m), FN(root::pthread_mutex_trylock)) \
  X(56, int, pthread_mutex_unlock, (ndk::pthread_mutex_t* m), THREAD_FN(root::root_pthread_mutex_unlock)) \
  X(57, int, pthread_mutex_timedlock, (ndk::pthread_mutex_t* m, const ndk::timespec* time), FN(root::pthread_mutex_timedlock)) \
  X(58, int, pthread_once, (ndk::pthread_once_t* once, void (*fn)()), FN(root::pthread_once)) \
  X(59, int, pthread_key_create, (ndk::pthread_key_t* key, void (*destructor)(void*)), THREAD_FN(root::root_pthread_key_create)) \
  X(60, int, pthread_key_delete, (ndk::pthread_key_t key), THREAD_FN(root::root_pthread_key_delete)) \
  X(61, int, pthread_create, (ndk::pthread_t* thread, const ndk::pthread_attr_t* attr, void* (*start)(void*), void* arg), THREAD_FN(root::root_pthread_thread_create)) \
  X(62, void*, pthread_getspecific, (ndk::pthread_key_t key), THREAD_FN(root::root_pthread_getspecific)) \
  X(63, int, pthread_setspecific, (ndk::pthread_key_t key, const void* value), THREAD_FN(root::root_pthread_setspecific)) \
  X(64, ndk::pthread_t, getnotifythread, (), FN(root::getnotifythread)) \
  X(65, int, thread_suspend, (ndk::pthread_t thread), FN(root::thread_suspend)) \
  X(66, int, thread_resume, (ndk::pthread_t thread), FN(root::thread_resume)) \
  /* ---- 67: time of day, sleeps, signals, process id, thread-local storage, memory advice, yield */ \
  X(67, int, gettimeofday, (ndk::timeval* tv, void* tz), FN(root::gettimeofday)) \
  X(68, int, usleep, (uint32_t usec), FN(root::usleep)) \
  X(69, unsigned, sleep, (unsigned seconds), FN(root::sleep)) \
  X(70, void, _thread_exit, (uint32_t value), FN(root::_thread_exit)) \
  X(71, int, pause, (), FN(root::pause)) \
  X(72, int, sigaction, (int signal, const void* action, void* old_action), FN(root::sigaction)) \
  X(73, int, kill, (int pid, int signal), FN(root::kill)) \
  X(74, int, getpid, (), FN(root::getpid)) \
  X(75, void*, user_perthread_libspace, (), THREAD_FN_AFTER(root::user_perthread_libspace, root::thunks::platform_perthread_libspace)) \
  X(76, int, posix_madvise, (void* start, size_t length, int advice), FN(root::posix_madvise)) \
  X(77, uint32_t, USYSLIB_TlsGetAddr, (uint32_t index), FN(root::thunks::platform_TlsGetAddr)) \
  X(78, int, sched_yield, (), FN(root::sched_yield)) \
  /* ---- 79: condition variables */ \
  X(79, int, pthread_condattr_init, (ndk::pthread_condattr_t* attr), FN(root::pthread_condattr_init)) \
  X(80, int, pthread_condattr_destroy, (ndk::pthread_condattr_t* attr), FN(root::pthread_condattr_destroy)) \
  X(81, int, pthread_condattr_getpshared, (const ndk::pthread_condattr_t* attr, int* pshared), FN(root::pthread_condattr_getpshared)) \
  X(82, int, pthread_condattr_setpshared, (ndk::pthread_condattr_t* attr, int pshared), FN(root::pthread_condattr_setpshared)) \
  X(83, int, pthread_cond_init, (ndk::pthread_cond_t* cond, const ndk::pthread_condattr_t* attr), FN(root::pthread_cond_init)) \
  X(84, int, pthread_cond_destroy, (ndk::pthread_cond_t* cond), FN(root::pthread_cond_destroy)) \
  X(85, int, pthread_cond_signal, (ndk::pthread_cond_t* cond), FN(root::pthread_cond_signal)) \
  X(86, int, pthread_cond_broadcast, (ndk::pthread_cond_t* cond), FN(root::pthread_cond_broadcast)) \
  X(87, int, pthread_cond_wait, (ndk::pthread_cond_t* cond, ndk::pthread_mutex_t* m), FN(root::pthread_cond_wait)) \
  X(88, int, pthread_cond_timedwait, (ndk::pthread_cond_t* cond, ndk::pthread_mutex_t* m, const ndk::timespec* time), FN(root::pthread_cond_timedwait)) \
  /* ---- 89: system name */ \
  X(89, int, uname, (ndk::utsname* record), FN(root::uname)) \
  /* ---- 90: semaphores */ \
  X(90, ndk::sem_t*, sem_open, (const char* name, int oflag, ...), FN(root::sem_open)) \
  X(91, int, sem_close, (ndk::sem_t* sem), FN(root::sem_close)) \
  X(92, int, sem_unlink, (const char* name), FN(root::sem_unlink)) \
  X(93, int, sem_init, (ndk::sem_t* sem, int pshared, unsigned value), FN(root::sem_init)) \
  X(94, int, sem_destroy, (ndk::sem_t* sem), FN(root::sem_destroy)) \
  X(95, int, sem_wait, (ndk::sem_t* sem), FN(root::sem_wait)) \
  X(96, int, sem_trywait, (ndk::sem_t* sem), FN(root::sem_trywait)) \
  X(97, int, sem_timedwait, (ndk::sem_t* sem, const ndk::timespec* abstime), FN(root::sem_timedwait)) \
  X(98, int, sem_post, (ndk::sem_t* sem), FN(root::sem_post)) \
  /* ---- 99: OpenVG 1.1 and its utility library */ \
  X(99, ndk::VGErrorCode, vgGetError, (), FN(sim::openvg::vgGetError)) \
  X(100, void, vgFlush, (), FN(sim::openvg::vgFlush)) \
  X(101, void, vgFinish, (), FN(sim::openvg::vgFinish)) \
  X(102, void, vgSetf, (ndk::VGParamType type, ndk::VGfloat value), FN(sim::openvg::vgSetf)) \
  X(103, void, vgSeti, (ndk::VGParamType type, ndk::VGint value), FN(sim::openvg::vgSeti)) \
  X(104, void, vgSetfv, (ndk::VGParamType type, ndk::VGint count, const ndk::VGfloat* values), FN(sim::openvg::vgSetfv)) \
  X(105, void, vgSetiv, (ndk::VGParamType type, ndk::VGint count, const ndk::VGint* values), FN(sim::openvg::vgSetiv)) \
  X(106, ndk::VGfloat, vgGetf, (ndk::VGParamType type), FN(sim::openvg::vgGetf)) \
  X(107, ndk::VGint, vgGeti, (ndk::VGParamType type), FN(sim::openvg::vgGeti)) \
  X(108, ndk::VGint, vgGetVectorSize, (ndk::VGParamType type), FN(sim::openvg::vgGetVectorSize)) \
  X(109, void, vgGetfv, (ndk::VGParamType type, ndk::VGint count, ndk::VGfloat* values), FN(sim::openvg::vgGetfv)) \
  X(110, void, vgGetiv, (ndk::VGParamType type, ndk::VGint count, ndk::VGint* values), FN(sim::openvg::vgGetiv)) \
  X(111, void, vgSetParameterf, (ndk::VGHandle object, ndk::VGint paramType, ndk::VGfloat value), FN(sim::openvg::vgSetParameterf)) \
  X(112, void, vgSetParameteri, (ndk::VGHandle object, ndk::VGint paramType, ndk::VGint value), FN(sim::openvg::vgSetParameteri)) \
  X(113, void, vgSetParameterfv, (ndk::VGHandle object, ndk::VGint paramType, ndk::VGint count, const ndk::VGfloat* values), FN(sim::openvg::vgSetParameterfv)) \
  X(114, void, vgSetParameteriv, (ndk::VGHandle object, ndk::VGint paramType, ndk::VGint count, const ndk::VGint* values), FN(sim::openvg::vgSetParameteriv)) \
  X(115, ndk::VGfloat, vgGetParameterf, (ndk::VGHandle object, ndk::VGint paramType), FN(sim::openvg::vgGetParameterf)) \
  X(116, ndk::VGint, vgGetParameteri, (ndk::VGHandle object, ndk::VGint paramType), FN(sim::openvg::vgGetParameteri)) \
  X(117, ndk::VGint, vgGetParameterVectorSize, (ndk::VGHandle object, ndk::VGint paramType), FN(sim::openvg::vgGetParameterVectorSize)) \
  X(118, void, vgGetParameterfv, (ndk::VGHandle object, ndk::VGint paramType, ndk::VGint count, ndk::VGfloat* values), FN(sim::openvg::vgGetParameterfv)) \
  X(119, void, vgGetParameteriv, (ndk::VGHandle object, ndk::VGint paramType, ndk::VGint count, ndk::VGint* values), FN(sim::openvg::vgGetParameteriv)) \
  X(120, void, vgLoadIdentity, (), FN(sim::openvg::vgLoadIdentity)) \
  X(121, void, vgLoadMatrix, (const ndk::VGfloat* m), FN(sim::openvg::vgLoadMatrix)) \
  X(122, void, vgGetMatrix, (ndk::VGfloat* m), FN(sim::openvg::vgGetMatrix)) \
  X(123, void, vgMultMatrix, (const ndk::VGfloat* m), FN(sim::openvg::vgMultMatrix)) \
  X(124, void, vgTranslate, (ndk::VGfloat tx, ndk::VGfloat ty), FN(sim::openvg::vgTranslate)) \
  X(125, void, vgScale, (ndk::VGfloat sx, ndk::VGfloat sy), FN(sim::openvg::vgScale)) \
  X(126, void, vgShear, (ndk::VGfloat shx, ndk::VGfloat shy), FN(sim::openvg::vgShear)) \
  X(127, void, vgRotate, (ndk::VGfloat angle), FN(sim::openvg::vgRotate)) \
  X(128, void, vgMask, (ndk::VGHandle mask, ndk::VGMaskOperation operation, ndk::VGint x, ndk::VGint y, ndk::VGint width, ndk::VGint height), FN(sim::openvg::vgMask)) \
  X(129, void, vgClear, (ndk::VGint x, ndk::VGint y, ndk::VGint width, ndk::VGint height), FN(sim::openvg::vgClear)) \
  X(130, void, vgRenderToMask, (ndk::VGPath path, ndk::VGbitfield paintModes, ndk::VGMaskOperation operation), FN(sim::openvg::vgRenderToMask)) \
  X(131, ndk::VGMaskLayer, vgCreateMaskLayer, (ndk::VGint width, ndk::VGint height), FN(sim::openvg::vgCreateMaskLayer)) \
  X(132, void, vgDestroyMaskLayer, (ndk::VGMaskLayer maskLayer), FN(sim::openvg::vgDestroyMaskLayer)) \
  X(133, void, vgFillMaskLayer, (ndk::VGMaskLayer maskLayer, ndk::VGint x, ndk::VGint y, ndk::VGint width, ndk::VGint height, ndk::VGfloat value), FN(sim::openvg::vgFillMaskLayer)) \
  X(134, void, vgCopyMask, (ndk::VGMaskLayer maskLayer, ndk::VGint dx, ndk::VGint dy, ndk::VGint sx, ndk::VGint sy, ndk::VGint width, ndk::VGint height), FN(sim::openvg::vgCopyMask)) \
  X(135, ndk::VGPath, vgCreatePath, (ndk::VGint pathFormat, ndk::VGPathDatatype datatype, ndk::VGfloat scale, ndk::VGfloat bias, ndk::VGint segmentCapacityHint, ndk::VGint coordCapacityHint, ndk::VGbitfield capabilities), FN(sim::openvg::vgCreatePath)) \
  X(136, void, vgClearPath, (ndk::VGPath path, ndk::VGbitfield capabilities), FN(sim::openvg::vgClearPath)) \
  X(137, void, vgDestroyPath, (ndk::VGPath path), FN(sim::openvg::vgDestroyPath)) \
  X(138, void, vgRemovePathCapabilities, (ndk::VGPath path, ndk::VGbitfield capabilities), FN(sim::openvg::vgRemovePathCapabilities)) \
  X(139, ndk::VGbitfield, vgGetPathCapabilities, (ndk::VGPath path), FN(sim::openvg::vgGetPathCapabilities)) \
  X(140, void, vgAppendPath, (ndk::VGPath dstPath, ndk::VGPath srcPath), FN(sim::openvg::vgAppendPath)) \
  X(141, void, vgAppendPathData, (ndk::VGPath dstPath, ndk::VGint numSegments, const ndk::VGubyte* pathSegments, const void* pathData), FN(sim::openvg::vgAppendPathData)) \
  X(142, void, vgModifyPathCoords, (ndk::VGPath dstPath, ndk::VGint startIndex, ndk::VGint numSegments, const void* pathData), FN(sim::openvg::vgModifyPathCoords)) \
  X(143, void, vgTransformPath, (ndk::VGPath dstPath, ndk::VGPath srcPath), FN(sim::openvg::vgTransformPath)) \
  X(144, ndk::VGboolean, vgInterpolatePath, (ndk::VGPath dstPath, ndk::VGPath startPath, ndk::VGPath endPath, ndk::VGfloat amount), FN(sim::openvg::vgInterpolatePath)) \
  X(145, ndk::VGfloat, vgPathLength, (ndk::VGPath path, ndk::VGint startSegment, ndk::VGint numSegments), FN(sim::openvg::vgPathLength)) \
  X(146, void, vgPointAlongPath, (ndk::VGPath path, ndk::VGint startSegment, ndk::VGint numSegments, ndk::VGfloat distance, ndk::VGfloat* x, ndk::VGfloat* y, ndk::VGfloat* tangentX, ndk::VGfloat* tangentY), FN(sim::openvg::vgPointAlongPath)) \
  X(147, void, vgPathBounds, (ndk::VGPath path, ndk::VGfloat* minX, ndk::VGfloat* minY, ndk::VGfloat* width, ndk::VGfloat* height), FN(sim::openvg::vgPathBounds)) \
  X(148, void, vgPathTransformedBounds, (ndk::VGPath path, ndk::VGfloat* minX, ndk::VGfloat* minY, ndk::VGfloat* width, ndk::VGfloat* height), FN(sim::openvg::vgPathTransformedBounds)) \
  X(149, void, vgDrawPath, (ndk::VGPath path, ndk::VGbitfield paintModes), FN(sim::openvg::vgDrawPath)) \
  X(150, ndk::VGPaint, vgCreatePaint, (), FN(sim::openvg::vgCreatePaint)) \
  X(151, void, vgDestroyPaint, (ndk::VGPaint paint), FN(sim::openvg::vgDestroyPaint)) \
  X(152, void, vgSetPaint, (ndk::VGPaint paint, ndk::VGbitfield paintModes), FN(sim::openvg::vgSetPaint)) \
  X(153, ndk::VGPaint, vgGetPaint, (ndk::VGPaintMode paintMode), FN(sim::openvg::vgGetPaint)) \
  X(154, void, vgSetColor, (ndk::VGPaint paint, ndk::VGuint rgba), FN(sim::openvg::vgSetColor)) \
  X(155, ndk::VGuint, vgGetColor, (ndk::VGPaint paint), FN(sim::openvg::vgGetColor)) \
  X(156, void, vgPaintPattern, (ndk::VGPaint paint, ndk::VGImage pattern), FN(sim::openvg::vgPaintPattern)) \
  X(157, ndk::VGImage, vgCreateImage, (ndk::VGImageFormat format, ndk::VGint width, ndk::VGint height, ndk::VGbitfield allowedQuality), FN(sim::openvg::vgCreateImage)) \
  X(158, void, vgDestroyImage, (ndk::VGImage image), FN(sim::openvg::vgDestroyImage)) \
  X(159, void, vgClearImage, (ndk::VGImage image, ndk::VGint x, ndk::VGint y, ndk::VGint width, ndk::VGint height), FN(sim::openvg::vgClearImage)) \
  X(160, void, vgImageSubData, (ndk::VGImage image, const void* data, ndk::VGint dataStride, ndk::VGImageFormat dataFormat, ndk::VGint x, ndk::VGint y, ndk::VGint width, ndk::VGint height), FN(sim::openvg::vgImageSubData)) \
  X(161, void, vgGetImageSubData, (ndk::VGImage image, void* data, ndk::VGint dataStride, ndk::VGImageFormat dataFormat, ndk::VGint x, ndk::VGint y, ndk::VGint width, ndk::VGint height), FN(sim::openvg::vgGetImageSubData)) \
  X(162, ndk::VGImage, vgChildImage, (ndk::VGImage parent, ndk::VGint x, ndk::VGint y, ndk::VGint width, ndk::VGint height), FN(sim::openvg::vgChildImage)) \
  X(163, ndk::VGImage, vgGetParent, (ndk::VGImage image), FN(sim::openvg::vgGetParent)) \
  X(164, void, vgCopyImage, (ndk::VGImage dst, ndk::VGint dx, ndk::VGint dy, ndk::VGImage src, ndk::VGint sx, ndk::VGint sy, ndk::VGint width, ndk::VGint height, ndk::VGboolean dither), FN(sim::openvg::vgCopyImage)) \
  X(165, void, vgDrawImage, (ndk::VGImage image), FN(sim::openvg::vgDrawImage)) \
  X(166, void, vgSetPixels, (ndk::VGint dx, ndk::VGint dy, ndk::VGImage src, ndk::VGint sx, ndk::VGint sy, ndk::VGint width, ndk::VGint height), FN(sim::openvg::vgSetPixels)) \
  X(167, void, vgWritePixels, (const void* data, ndk::VGint dataStride, ndk::VGImageFormat dataFormat, ndk::VGint dx, ndk::VGint dy, ndk::VGint width, ndk::VGint height), FN(sim::openvg::vgWritePixels)) \
  X(168, void, vgGetPixels, (ndk::VGImage dst, ndk::VGint dx, ndk::VGint dy, ndk::VGint sx, ndk::VGint sy, ndk::VGint width, ndk::VGint height), FN(sim::openvg::vgGetPixels)) \
  X(169, void, vgReadPixels, (void* data, ndk::VGint dataStride, ndk::VGImageFormat dataFormat, ndk::VGint sx, ndk::VGint sy, ndk::VGint width, ndk::VGint height), FN(sim::openvg::vgReadPixels)) \
  X(170, void, vgCopyPixels, (ndk::VGint dx, ndk::VGint dy, ndk::VGint sx, ndk::VGint sy, ndk::VGint width, ndk::VGint height), FN(sim::openvg::vgCopyPixels)) \
  X(171, ndk::VGFont, vgCreateFont, (ndk::VGint glyphCapacityHint), FN(sim::openvg::vgCreateFont)) \
  X(172, void, vgDestroyFont, (ndk::VGFont font), FN(sim::openvg::vgDestroyFont)) \
  X(173, void, vgSetGlyphToPath, (ndk::VGFont font, ndk::VGuint glyphIndex, ndk::VGPath path, ndk::VGboolean isHinted, const ndk::VGfloat* glyphOrigin, const ndk::VGfloat* escapement), FN(sim::openvg::vgSetGlyphToPath)) \
  X(174, void, vgSetGlyphToImage, (ndk::VGFont font, ndk::VGuint glyphIndex, ndk::VGImage image, const ndk::VGfloat* glyphOrigin, const ndk::VGfloat* escapement), FN(sim::openvg::vgSetGlyphToImage)) \
  X(175, void, vgClearGlyph, (ndk::VGFont font, ndk::VGuint glyphIndex), FN(sim::openvg::vgClearGlyph)) \
  X(176, void, vgDrawGlyph, (ndk::VGFont font, ndk::VGuint glyphIndex, ndk::VGbitfield paintModes, ndk::VGboolean allowAutoHinting), FN(sim::openvg::vgDrawGlyph)) \
  X(177, void, vgDrawGlyphs, (ndk::VGFont font, ndk::VGint glyphCount, const ndk::VGuint* glyphIndices, const ndk::VGfloat* adjustmentsX, const ndk::VGfloat* adjustmentsY, ndk::VGbitfield paintModes, ndk::VGboolean allowAutoHinting), FN(sim::openvg::vgDrawGlyphs)) \
  X(178, void, vgColorMatrix, (ndk::VGImage dst, ndk::VGImage src, const ndk::VGfloat* matrix), FN(sim::openvg::vgColorMatrix)) \
  X(179, void, vgConvolve, (ndk::VGImage dst, ndk::VGImage src, ndk::VGint kernelWidth, ndk::VGint kernelHeight, ndk::VGint shiftX, ndk::VGint shiftY, const ndk::VGshort* kernel, ndk::VGfloat scale, ndk::VGfloat bias, ndk::VGTilingMode tilingMode), FN(sim::openvg::vgConvolve)) \
  X(180, void, vgSeparableConvolve, (ndk::VGImage dst, ndk::VGImage src, ndk::VGint kernelWidth, ndk::VGint kernelHeight, ndk::VGint shiftX, ndk::VGint shiftY, const ndk::VGshort* kernelX, const ndk::VGshort* kernelY, ndk::VGfloat scale, ndk::VGfloat bias, ndk::VGTilingMode tilingMode), FN(sim::openvg::vgSeparableConvolve)) \
  X(181, void, vgGaussianBlur, (ndk::VGImage dst, ndk::VGImage src, ndk::VGfloat stdDeviationX, ndk::VGfloat stdDeviationY, ndk::VGTilingMode tilingMode), FN(sim::openvg::vgGaussianBlur)) \
  X(182, void, vgLookup, (ndk::VGImage dst, ndk::VGImage src, const ndk::VGubyte* redLUT, const ndk::VGubyte* greenLUT, const ndk::VGubyte* blueLUT, const ndk::VGubyte* alphaLUT, ndk::VGboolean outputLinear, ndk::VGboolean outputPremultiplied), FN(sim::openvg::vgLookup)) \
  X(183, void, vgLookupSingle, (ndk::VGImage dst, ndk::VGImage src, const ndk::VGuint* lookupTable, ndk::VGImageChannel sourceChannel, ndk::VGboolean outputLinear, ndk::VGboolean outputPremultiplied), FN(sim::openvg::vgLookupSingle)) \
  X(184, ndk::VGHardwareQueryResult, vgHardwareQuery, (ndk::VGHardwareQueryType key, ndk::VGint setting), FN(sim::openvg::vgHardwareQuery)) \
  X(185, const ndk::VGubyte*, vgGetString, (ndk::VGStringID name), FN(sim::openvg::vgGetString)) \
  X(186, ndk::VGUErrorCode, vguEllipse, (ndk::VGPath path, ndk::VGfloat cx, ndk::VGfloat cy, ndk::VGfloat width, ndk::VGfloat height), FN(sim::openvg::vguEllipse)) \
  X(187, ndk::VGUErrorCode, vguArc, (ndk::VGPath path, ndk::VGfloat x, ndk::VGfloat y, ndk::VGfloat width, ndk::VGfloat height, ndk::VGfloat startAngle, ndk::VGfloat angleExtent, ndk::VGUArcType arcType), FN(sim::openvg::vguArc)) \
  X(188, ndk::VGUErrorCode, vguLine, (ndk::VGPath path, ndk::VGfloat x0, ndk::VGfloat y0, ndk::VGfloat x1, ndk::VGfloat y1), FN(sim::openvg::vguLine)) \
  X(189, ndk::VGUErrorCode, vguPolygon, (ndk::VGPath path, const ndk::VGfloat* points, ndk::VGint count, ndk::VGboolean closed), FN(sim::openvg::vguPolygon)) \
  X(190, ndk::VGUErrorCode, vguRect, (ndk::VGPath path, ndk::VGfloat x, ndk::VGfloat y, ndk::VGfloat width, ndk::VGfloat height), FN(sim::openvg::vguRect)) \
  X(191, ndk::VGUErrorCode, vguRoundRect, (ndk::VGPath path, ndk::VGfloat x, ndk::VGfloat y, ndk::VGfloat width, ndk::VGfloat height, ndk::VGfloat arcWidth, ndk::VGfloat arcHeight), FN(sim::openvg::vguRoundRect)) \
  X(192, ndk::VGUErrorCode, vguComputeWarpQuadToSquare, (ndk::VGfloat sx0, ndk::VGfloat sy0, ndk::VGfloat sx1, ndk::VGfloat sy1, ndk::VGfloat sx2, ndk::VGfloat sy2, ndk::VGfloat sx3, ndk::VGfloat sy3, ndk::VGfloat* matrix), FN(sim::openvg::vguComputeWarpQuadToSquare)) \
  X(193, ndk::VGUErrorCode, vguComputeWarpSquareToQuad, (ndk::VGfloat dx0, ndk::VGfloat dy0, ndk::VGfloat dx1, ndk::VGfloat dy1, ndk::VGfloat dx2, ndk::VGfloat dy2, ndk::VGfloat dx3, ndk::VGfloat dy3, ndk::VGfloat* matrix), FN(sim::openvg::vguComputeWarpSquareToQuad)) \
  X(194, ndk::VGUErrorCode, vguComputeWarpQuadToQuad, (ndk::VGfloat dx0, ndk::VGfloat dy0, ndk::VGfloat dx1, ndk::VGfloat dy1, ndk::VGfloat dx2, ndk::VGfloat dy2, ndk::VGfloat dx3, ndk::VGfloat dy3, ndk::VGfloat sx0, ndk::VGfloat sy0, ndk::VGfloat sx1, ndk::VGfloat sy1, ndk::VGfloat sx2, ndk::VGfloat sy2, ndk::VGfloat sx3, ndk::VGfloat sy3, ndk::VGfloat* matrix), FN(sim::openvg::vguComputeWarpQuadToQuad)) \
  /* ---- 195: OpenGL ES 1.x */ \
  X(195, void, glAlphaFunc, (ndk::GLenum func, ndk::GLclampf ref), FN(root::glAlphaFunc)) \
  X(196, void, glClearColor, (ndk::GLclampf red, ndk::GLclampf green, ndk::GLclampf blue, ndk::GLclampf alpha), FN(root::glClearColor)) \
  X(197, void, glClearDepthf, (ndk::GLclampf depth), FN(root::glClearDepthf)) \
  X(198, void, glClipPlanef, (ndk::GLenum plane, const ndk::GLfloat* equation), FN(root::glClipPlanef)) \
  X(199, void, glColor4f, (ndk::GLfloat red, ndk::GLfloat green, ndk::GLfloat blue, ndk::GLfloat alpha), FN(root::glColor4f)) \
  X(200, void, glDepthRangef, (ndk::GLclampf zNear, ndk::GLclampf zFar), FN(root::glDepthRangef)) \
  X(201, void, glFogf, (ndk::GLenum pname, ndk::GLfloat param), FN(root::glFogf)) \
  X(202, void, glFogfv, (ndk::GLenum pname, const ndk::GLfloat* params), FN(root::glFogfv)) \
  X(203, void, glFrustumf, (ndk::GLfloat left, ndk::GLfloat right, ndk::GLfloat bottom, ndk::GLfloat top, ndk::GLfloat zNear, ndk::GLfloat zFar), FN(root::glFrustumf)) \
  X(204, void, glGetClipPlanef, (ndk::GLenum pname, ndk::GLfloat* equation), FN(root::glGetClipPlanef)) \
  X(205, void, glGetFloatv, (ndk::GLenum pname, ndk::GLfloat* params), FN(root::glGetFloatv)) \
  X(206, void, glGetLightfv, (ndk::GLenum light, ndk::GLenum pname, ndk::GLfloat* params), FN(root::glGetLightfv)) \
  X(207, void, glGetMaterialfv, (ndk::GLenum face, ndk::GLenum pname, ndk::GLfloat* params), FN(root::glGetMaterialfv)) \
  X(208, void, glGetTexEnvfv, (ndk::GLenum env, ndk::GLenum pname, ndk::GLfloat* params), FN(root::glGetTexEnvfv)) \
  X(209, void, glGetTexParameterfv, (ndk::GLenum target, ndk::GLenum pname, ndk::GLfloat* params), FN(root::glGetTexParameterfv)) \
  X(210, void, glLightModelf, (ndk::GLenum pname, ndk::GLfloat param), FN(root::glLightModelf)) \
  X(211, void, glLightModelfv, (ndk::GLenum pname, const ndk::GLfloat* params), FN(root::glLightModelfv)) \
  X(212, void, glLightf, (ndk::GLenum light, ndk::GLenum pname, ndk::GLfloat param), FN(root::glLightf)) \
  X(213, void, glLightfv, (ndk::GLenum light, ndk::GLenum pname, const ndk::GLfloat* params), FN(root::glLightfv)) \
  X(214, void, glLineWidth, (ndk::GLfloat width), FN(root::glLineWidth)) \
  X(215, void, glLoadMatrixf, (const ndk::GLfloat* m), FN(root::glLoadMatrixf)) \
  X(216, void, glMaterialf, (ndk::GLenum face, ndk::GLenum pname, ndk::GLfloat param), FN(root::glMaterialf)) \
  X(217, void, glMaterialfv, (ndk::GLenum face, ndk::GLenum pname, const ndk::GLfloat* params), FN(root::glMaterialfv)) \
  X(218, void, glMultMatrixf, (const ndk::GLfloat* m), FN(root::glMultMatrixf)) \
  X(219, void, glMultiTexCoord4f, (ndk::GLenum target, ndk::GLfloat s, ndk::GLfloat t, ndk::GLfloat r, ndk::GLfloat q), FN(root::glMultiTexCoord4f)) \
  X(220, void, glNormal3f, (ndk::GLfloat nx, ndk::GLfloat ny, ndk::GLfloat nz), FN(root::glNormal3f)) \
  X(221, void, glOrthof, (ndk::GLfloat left, ndk::GLfloat right, ndk::GLfloat bottom, ndk::GLfloat top, ndk::GLfloat zNear, ndk::GLfloat zFar), FN(root::glOrthof)) \
  X(222, void, glPointParameterf, (ndk::GLenum pname, ndk::GLfloat param), FN(root::glPointParameterf)) \
  X(223, void, glPointParameterfv, (ndk::GLenum pname, const ndk::GLfloat* params), FN(root::glPointParameterfv)) \
  X(224, void, glPointSize, (ndk::GLfloat size), FN(root::glPointSize)) \
  X(225, void, glPolygonOffset, (ndk::GLfloat factor, ndk::GLfloat units), FN(root::glPolygonOffset)) \
  X(226, void, glRotatef, (ndk::GLfloat angle, ndk::GLfloat x, ndk::GLfloat y, ndk::GLfloat z), FN(root::glRotatef)) \
  X(227, void, glScalef, (ndk::GLfloat x, ndk::GLfloat y, ndk::GLfloat z), FN(root::glScalef)) \
  X(228, void, glTexEnvf, (ndk::GLenum target, ndk::GLenum pname, ndk::GLfloat param), FN(root::glTexEnvf)) \
  X(229, void, glTexEnvfv, (ndk::GLenum target, ndk::GLenum pname, const ndk::GLfloat* params), FN(root::glTexEnvfv)) \
  X(230, void, glTexParameterf, (ndk::GLenum target, ndk::GLenum pname, ndk::GLfloat param), FN(root::glTexParameterf)) \
  X(231, void, glTexParameterfv, (ndk::GLenum target, ndk::GLenum pname, const ndk::GLfloat* params), FN(root::glTexParameterfv)) \
  X(232, void, glTranslatef, (ndk::GLfloat x, ndk::GLfloat y, ndk::GLfloat z), FN(root::glTranslatef)) \
  X(233, void, glActiveTexture, (ndk::GLenum texture), FN(root::glActiveTexture)) \
  X(234, void, glAlphaFuncx, (ndk::GLenum func, ndk::GLclampx ref), FN(root::glAlphaFuncx)) \
  X(235, void, glBindBuffer, (ndk::GLenum target, ndk::GLuint buffer), FN(root::glBindBuffer)) \
  X(236, void, glBindTexture, (ndk::GLenum target, ndk::GLuint texture), FN(root::glBindTexture)) \
  X(237, void, glBlendFunc, (ndk::GLenum sfactor, ndk::GLenum dfactor), FN(root::glBlendFunc)) \
  X(238, void, glBufferData, (ndk::GLenum target, ndk::GLsizeiptr size, const void* data, ndk::GLenum usage), FN(root::glBufferData)) \
  X(239, void, glBufferSubData, (ndk::GLenum target, ndk::GLintptr offset, ndk::GLsizeiptr size, const void* data), FN(root::glBufferSubData)) \
  X(240, void, glClear, (ndk::GLbitfield mask), FN(root::glClear)) \
  X(241, void, glClearColorx, (ndk::GLclampx red, ndk::GLclampx green, ndk::GLclampx blue, ndk::GLclampx alpha), FN(root::glClearColorx)) \
  X(242, void, glClearDepthx, (ndk::GLclampx depth), FN(root::glClearDepthx)) \
  X(243, void, glClearStencil, (ndk::GLint s), FN(root::glClearStencil)) \
  X(244, void, glClientActiveTexture, (ndk::GLenum texture), FN(root::glClientActiveTexture)) \
  X(245, void, glClipPlanex, (ndk::GLenum plane, const ndk::GLfixed* equation), FN(root::glClipPlanex)) \
  X(246, void, glColor4ub, (ndk::GLubyte red, ndk::GLubyte green, ndk::GLubyte blue, ndk::GLubyte alpha), FN(root::glColor4ub)) \
  X(247, void, glColor4x, (ndk::GLfixed red, ndk::GLfixed green, ndk::GLfixed blue, ndk::GLfixed alpha), FN(root::glColor4x)) \
  X(248, void, glColorMask, (ndk::GLboolean red, ndk::GLboolean green, ndk::GLboolean blue, ndk::GLboolean alpha), FN(root::glColorMask)) \
  X(249, void, glColorPointer, (ndk::GLint size, ndk::GLenum type, ndk::GLsizei stride, const void* pointer), FN(root::glColorPointer)) \
  X(250, void, glCompressedTexImage2D, (ndk::GLenum target, ndk::GLint level, ndk::GLenum internalformat, ndk::GLsizei width, ndk::GLsizei height, ndk::GLint border, ndk::GLsizei imageSize, const void* data), FN(root::glCompressedTexImage2D)) \
  X(251, void, glCompressedTexSubImage2D, (ndk::GLenum target, ndk::GLint level, ndk::GLint xoffset, ndk::GLint yoffset, ndk::GLsizei width, ndk::GLsizei height, ndk::GLenum format, ndk::GLsizei imageSize, const void* data), FN(root::glCompressedTexSubImage2D)) \
  X(252, void, glCopyTexImage2D, (ndk::GLenum target, ndk::GLint level, ndk::GLenum internalformat, ndk::GLint x, ndk::GLint y, ndk::GLsizei width, ndk::GLsizei height, ndk::GLint border), FN(root::glCopyTexImage2D)) \
  X(253, void, glCopyTexSubImage2D, (ndk::GLenum target, ndk::GLint level, ndk::GLint xoffset, ndk::GLint yoffset, ndk::GLint x, ndk::GLint y, ndk::GLsizei width, ndk::GLsizei height), FN(root::glCopyTexSubImage2D)) \
  X(254, void, glCullFace, (ndk::GLenum mode), FN(root::glCullFace)) \
  X(255, void, glDeleteBuffers, (ndk::GLsizei n, const ndk::GLuint* buffers), FN(root::glDeleteBuffers)) \
  X(256, void, glDeleteTextures, (ndk::GLsizei n, const ndk::GLuint* textures), FN(root::glDeleteTextures)) \
  X(257, void, glDepthFunc, (ndk::GLenum func), FN(root::glDepthFunc)) \
  X(258, void, glDepthMask, (ndk::GLboolean flag), FN(root::glDepthMask)) \
  X(259, void, glDepthRangex, (ndk::GLclampx zNear, ndk::GLclampx zFar), FN(root::glDepthRangex)) \
  X(260, void, glDisable, (ndk::GLenum cap), FN(root::glDisable)) \
  X(261, void, glDisableClientState, (ndk::GLenum array), FN(root::glDisableClientState)) \
  X(262, void, glDrawArrays, (ndk::GLenum mode, ndk::GLint first, ndk::GLsizei count), FN(root::glDrawArrays)) \
  X(263, void, glDrawElements, (ndk::GLenum mode, ndk::GLsizei count, ndk::GLenum type, const void* indices), FN(root::glDrawElements)) \
  X(264, void, glEnable, (ndk::GLenum cap), FN(root::glEnable)) \
  X(265, void, glEnableClientState, (ndk::GLenum array), FN(root::glEnableClientState)) \
  X(266, void, glFinish, (), FN(root::glFinish)) \
  X(267, void, glFlush, (), FN(root::glFlush)) \
  X(268, void, glFogx, (ndk::GLenum pname, ndk::GLfixed param), FN(root::glFogx)) \
  X(269, void, glFogxv, (ndk::GLenum pname, const ndk::GLfixed* params), FN(root::glFogxv)) \
  X(270, void, glFrontFace, (ndk::GLenum mode), FN(root::glFrontFace)) \
  X(271, void, glFrustumx, (ndk::GLfixed left, ndk::GLfixed right, ndk::GLfixed bottom, ndk::GLfixed top, ndk::GLfixed zNear, ndk::GLfixed zFar), FN(root::glFrustumx)) \
  X(272, void, glGetBooleanv, (ndk::GLenum pname, ndk::GLboolean* params), FN(root::glGetBooleanv)) \
  X(273, void, glGetBufferParameteriv, (ndk::GLenum target, ndk::GLenum pname, ndk::GLint* params), FN(root::glGetBufferParameteriv)) \
  X(274, void, glGetClipPlanex, (ndk::GLenum pname, ndk::GLfixed* eqn), FN(root::glGetClipPlanex)) \
  X(275, void, glGenBuffers, (ndk::GLsizei n, ndk::GLuint* buffers), FN(root::glGenBuffers)) \
  X(276, void, glGenTextures, (ndk::GLsizei n, ndk::GLuint* textures), FN(root::glGenTextures)) \
  X(277, ndk::GLenum, glGetError, (), FN(root::glGetError)) \
  X(278, void, glGetFixedv, (ndk::GLenum pname, ndk::GLfixed* params), FN(root::glGetFixedv)) \
  X(279, void, glGetIntegerv, (ndk::GLenum pname, ndk::GLint* params), FN(root::glGetIntegerv)) \
  X(280, void, glGetLightxv, (ndk::GLenum light, ndk::GLenum pname, ndk::GLfixed* params), FN(root::glGetLightxv)) \
  X(281, void, glGetMaterialxv, (ndk::GLenum face, ndk::GLenum pname, ndk::GLfixed* params), FN(root::glGetMaterialxv)) \
  X(282, void, glGetPointerv, (ndk::GLenum pname, void** params), FN(root::glGetPointerv)) \
  X(283, const ndk::GLubyte*, glGetString, (ndk::GLenum name), FN(root::glGetString)) \
  X(284, void, glGetTexEnviv, (ndk::GLenum env, ndk::GLenum pname, ndk::GLint* params), FN(root::glGetTexEnviv)) \
  X(285, void, glGetTexEnvxv, (ndk::GLenum env, ndk::GLenum pname, ndk::GLfixed* params), FN(root::glGetTexEnvxv)) \
  X(286, void, glGetTexParameteriv, (ndk::GLenum target, ndk::GLenum pname, ndk::GLint* params), FN(root::glGetTexParameteriv)) \
  X(287, void, glGetTexParameterxv, (ndk::GLenum target, ndk::GLenum pname, ndk::GLfixed* params), FN(root::glGetTexParameterxv)) \
  X(288, void, glHint, (ndk::GLenum target, ndk::GLenum mode), FN(root::glHint)) \
  X(289, ndk::GLboolean, glIsBuffer, (ndk::GLuint buffer), FN(root::glIsBuffer)) \
  X(290, ndk::GLboolean, glIsEnabled, (ndk::GLenum cap), FN(root::glIsEnabled)) \
  X(291, ndk::GLboolean, glIsTexture, (ndk::GLuint texture), FN(root::glIsTexture)) \
  X(292, void, glLightModelx, (ndk::GLenum pname, ndk::GLfixed param), FN(root::glLightModelx)) \
  X(293, void, glLightModelxv, (ndk::GLenum pname, const ndk::GLfixed* params), FN(root::glLightModelxv)) \
  X(294, void, glLightx, (ndk::GLenum light, ndk::GLenum pname, ndk::GLfixed param), FN(root::glLightx)) \
  X(295, void, glLightxv, (ndk::GLenum light, ndk::GLenum pname, const ndk::GLfixed* params), FN(root::glLightxv)) \
  X(296, void, glLineWidthx, (ndk::GLfixed width), FN(root::glLineWidthx)) \
  X(297, void, glLoadIdentity, (), FN(root::glLoadIdentity)) \
  X(298, void, glLoadMatrixx, (const ndk::GLfixed* m), FN(root::glLoadMatrixx)) \
  X(299, void, glLogicOp, (ndk::GLenum opcode), FN(root::glLogicOp)) \
  X(300, void, glMaterialx, (ndk::GLenum face, ndk::GLenum pname, ndk::GLfixed param), FN(root::glMaterialx)) \
  X(301, void, glMaterialxv, (ndk::GLenum face, ndk::GLenum pname, const ndk::GLfixed* params), FN(root::glMaterialxv)) \
  X(302, void, glMatrixMode, (ndk::GLenum mode), FN(root::glMatrixMode)) \
  X(303, void, glMultMatrixx, (const ndk::GLfixed* m), FN(root::glMultMatrixx)) \
  X(304, void, glMultiTexCoord4x, (ndk::GLenum target, ndk::GLfixed s, ndk::GLfixed t, ndk::GLfixed r, ndk::GLfixed q), FN(root::glMultiTexCoord4x)) \
  X(305, void, glNormal3x, (ndk::GLfixed nx, ndk::GLfixed ny, ndk::GLfixed nz), FN(root::glNormal3x)) \
  X(306, void, glNormalPointer, (ndk::GLenum type, ndk::GLsizei stride, const void* pointer), FN(root::glNormalPointer)) \
  X(307, void, glOrthox, (ndk::GLfixed left, ndk::GLfixed right, ndk::GLfixed bottom, ndk::GLfixed top, ndk::GLfixed zNear, ndk::GLfixed zFar), FN(root::glOrthox)) \
  X(308, void, glPixelStorei, (ndk::GLenum pname, ndk::GLint param), FN(root::glPixelStorei)) \
  X(309, void, glPointParameterx, (ndk::GLenum pname, ndk::GLfixed param), FN(root::glPointParameterx)) \
  X(310, void, glPointParameterxv, (ndk::GLenum pname, const ndk::GLfixed* params), FN(root::glPointParameterxv)) \
  X(311, void, glPointSizex, (ndk::GLfixed size), FN(root::glPointSizex)) \
  X(312, void, glPolygonOffsetx, (ndk::GLfixed factor, ndk::GLfixed units), FN(root::glPolygonOffsetx)) \
  X(313, void, glPopMatrix, (), FN(root::glPopMatrix)) \
  X(314, void, glPushMatrix, (), FN(root::glPushMatrix)) \
  X(315, void, glReadPixels, (ndk::GLint x, ndk::GLint y, ndk::GLsizei width, ndk::GLsizei height, ndk::GLenum format, ndk::GLenum type, void* pixels), FN(root::glReadPixels)) \
  X(316, void, glRotatex, (ndk::GLfixed angle, ndk::GLfixed x, ndk::GLfixed y, ndk::GLfixed z), FN(root::glRotatex)) \
  X(317, void, glSampleCoverage, (ndk::GLclampf value, ndk::GLboolean invert), FN(root::glSampleCoverage)) \
  X(318, void, glSampleCoveragex, (ndk::GLclampx value, ndk::GLboolean invert), FN(root::glSampleCoveragex)) \
  X(319, void, glScalex, (ndk::GLfixed x, ndk::GLfixed y, ndk::GLfixed z), FN(root::glScalex)) \
  X(320, void, glScissor, (ndk::GLint x, ndk::GLint y, ndk::GLsizei width, ndk::GLsizei height), FN(root::glScissor)) \
  X(321, void, glShadeModel, (ndk::GLenum mode), FN(root::glShadeModel)) \
  X(322, void, glStencilFunc, (ndk::GLenum func, ndk::GLint ref, ndk::GLuint mask), FN(root::glStencilFunc)) \
  X(323, void, glStencilMask, (ndk::GLuint mask), FN(root::glStencilMask)) \
  X(324, void, glStencilOp, (ndk::GLenum fail, ndk::GLenum zfail, ndk::GLenum zpass), FN(root::glStencilOp)) \
  X(325, void, glTexCoordPointer, (ndk::GLint size, ndk::GLenum type, ndk::GLsizei stride, const void* pointer), FN(root::glTexCoordPointer)) \
  X(326, void, glTexEnvi, (ndk::GLenum target, ndk::GLenum pname, ndk::GLint param), FN(root::glTexEnvi)) \
  X(327, void, glTexEnvx, (ndk::GLenum target, ndk::GLenum pname, ndk::GLfixed param), FN(root::glTexEnvx)) \
  X(328, void, glTexEnviv, (ndk::GLenum target, ndk::GLenum pname, const ndk::GLint* params), FN(root::glTexEnviv)) \
  X(329, void, glTexEnvxv, (ndk::GLenum target, ndk::GLenum pname, const ndk::GLfixed* params), FN(root::glTexEnvxv)) \
  X(330, void, glTexImage2D, (ndk::GLenum target, ndk::GLint level, ndk::GLint internalformat, ndk::GLsizei width, ndk::GLsizei height, ndk::GLint border, ndk::GLenum format, ndk::GLenum type, const void* pixels), FN(root::glTexImage2D)) \
  X(331, void, glTexParameteri, (ndk::GLenum target, ndk::GLenum pname, ndk::GLint param), FN(root::glTexParameteri)) \
  X(332, void, glTexParameterx, (ndk::GLenum target, ndk::GLenum pname, ndk::GLfixed param), FN(root::glTexParameterx)) \
  X(333, void, glTexParameteriv, (ndk::GLenum target, ndk::GLenum pname, const ndk::GLint* params), FN(root::glTexParameteriv)) \
  X(334, void, glTexParameterxv, (ndk::GLenum target, ndk::GLenum pname, const ndk::GLfixed* params), FN(root::glTexParameterxv)) \
  X(335, void, glTexSubImage2D, (ndk::GLenum target, ndk::GLint level, ndk::GLint xoffset, ndk::GLint yoffset, ndk::GLsizei width, ndk::GLsizei height, ndk::GLenum format, ndk::GLenum type, const void* pixels), FN(root::glTexSubImage2D)) \
  X(336, void, glTranslatex, (ndk::GLfixed x, ndk::GLfixed y, ndk::GLfixed z), FN(root::glTranslatex)) \
  X(337, void, glVertexPointer, (ndk::GLint size, ndk::GLenum type, ndk::GLsizei stride, const void* pointer), FN(root::glVertexPointer)) \
  X(338, void, glViewport, (ndk::GLint x, ndk::GLint y, ndk::GLsizei width, ndk::GLsizei height), FN(root::glViewport)) \
  /* ---- 339: files and directories */ \
  X(339, int, close, (int fd), FN(root::close)) \
  X(340, int, dup, (int fd), FN(root::dup)) \
  X(341, int, dup2, (int fd, int fd2), FN(root::dup2)) \
  X(342, int, fcntl, (int fd, int cmd, ndk::flock* lock), FN(root::fcntl)) \
  X(343, int, fsync, (int fd), FN(root::fsync)) \
  X(344, int, ftruncate, (int fd, int length), FN(root::ftruncate)) \
  X(345, int, mkdir, (const char* path, unsigned mode), FN(root::mkdir)) \
  X(346, int, mkfifo, (const char* path, unsigned mode), FN(root::mkfifo)) \
  X(347, int, ioctl, (int fd, int request, const void* in, size_t inlen, void* out, size_t* outlen), FN(root::ioctl)) \
  X(348, int, open2, (const char* path, int flags, va_list args), FN(root::open2)) \
  X(349, int, utimes, (const char* path, const ndk::timeval* times), FN(root::utimes)) \
  X(350, int, stat, (const char* path, ndk::stat* st), FN(root::stat)) \
  X(351, int, fstat, (int fd, ndk::stat* st), FN(root::fstat)) \
  X(352, int, lstat, (const char* path, ndk::stat* st), FN(root::lstat)) \
  X(353, int, getdents, (int fd, ndk::dirent* buf, unsigned count), FN(root::getdents)) \
  X(354, int, lseek, (int fd, int offset, int whence), FN(root::lseek)) \
  X(355, int, poll, (ndk::pollfd* fds, unsigned nfds, int timeout), FN(root::poll)) \
  X(356, int, posix_fadvise, (int fd, int offset, int len, int advice), FN(root::posix_fadvise)) \
  X(357, int, read, (int fd, void* buf, size_t n), FN(root::read)) \
  X(358, int, readlink, (const char* path, char* buf, size_t size), FN(root::readlink)) \
  X(359, int, rename, (const char* oldpath, const char* newpath), THREAD_FN(root::_rename)) \
  X(360, int, unlink, (const char* path), FN(root::unlink)) \
  X(361, int, write, (int fd, const void* buf, size_t n), FN(root::write)) \
  X(362, int, rmdir, (const char* path), FN(root::rmdir)) \
  X(363, int, isatty, (int fd), FN(root::isatty)) \
  X(364, int, ismount, (const char* path, ndk::timespec* ts), FN(root::ismount)) \
  X(365, int, closedir, (ndk::DIR* dir), FN(root::closedir)) \
  X(366, ndk::DIR*, opendir, (const char* path), FN(root::opendir)) \
  X(367, ndk::dirent*, readdir, (ndk::DIR* dir), FN(root::readdir)) \
  X(368, void, rewinddir, (ndk::DIR* dir), FN(root::rewinddir)) \
  X(369, int, access, (const char* path, int mode), FN(root::access)) \
  /* ---- 370: EGL 1.2 */ \
  X(370, ndk::EGLint, eglGetError, (), FN(root::eglGetError)) \
  X(371, ndk::EGLDisplay, eglGetDisplay, (ndk::EGLNativeDisplayType display_id), FN(root::eglGetDisplay)) \
  X(372, ndk::EGLBoolean, eglInitialize, (ndk::EGLDisplay dpy, ndk::EGLint* major, ndk::EGLint* minor), FN(root::eglInitialize)) \
  X(373, ndk::EGLBoolean, eglTerminate, (ndk::EGLDisplay dpy), FN(root::eglTerminate)) \
  X(374, const char*, eglQueryString, (ndk::EGLDisplay dpy, ndk::EGLint name), FN(root::eglQueryString)) \
  X(375, ndk::EGLBoolean, eglGetConfigs, (ndk::EGLDisplay dpy, ndk::EGLConfig* configs, ndk::EGLint config_size, ndk::EGLint* num_config), FN(root::eglGetConfigs)) \
  X(376, ndk::EGLBoolean, eglChooseConfig, (ndk::EGLDisplay dpy, const ndk::EGLint* attrib_list, ndk::EGLConfig* configs, ndk::EGLint config_size, ndk::EGLint* num_config), FN(root::eglChooseConfig)) \
  X(377, ndk::EGLBoolean, eglGetConfigAttrib, (ndk::EGLDisplay dpy, ndk::EGLConfig config, ndk::EGLint attribute, ndk::EGLint* value), FN(root::eglGetConfigAttrib)) \
  X(378, ndk::EGLSurface, eglCreateWindowSurface, (ndk::EGLDisplay dpy, ndk::EGLConfig config, ndk::EGLNativeWindowType win, const ndk::EGLint* attrib_list), FN(root::eglCreateWindowSurface)) \
  X(379, ndk::EGLSurface, eglCreatePbufferSurface, (ndk::EGLDisplay dpy, ndk::EGLConfig config, const ndk::EGLint* attrib_list), FN(root::eglCreatePbufferSurface)) \
  X(380, ndk::EGLSurface, eglCreatePixmapSurface, (ndk::EGLDisplay dpy, ndk::EGLConfig config, ndk::EGLNativePixmapType pixmap, const ndk::EGLint* attrib_list), FN(root::eglCreatePixmapSurface)) \
  X(381, ndk::EGLBoolean, eglDestroySurface, (ndk::EGLDisplay dpy, ndk::EGLSurface surface), FN(root::eglDestroySurface)) \
  X(382, ndk::EGLBoolean, eglQuerySurface, (ndk::EGLDisplay dpy, ndk::EGLSurface surface, ndk::EGLint attribute, ndk::EGLint* value), FN(root::eglQuerySurface)) \
  X(383, ndk::EGLBoolean, eglBindAPI, (ndk::EGLenum api), FN(root::eglBindAPI)) \
  X(384, ndk::EGLenum, eglQueryAPI, (), FN(root::eglQueryAPI)) \
  X(385, ndk::EGLBoolean, eglWaitClient, (), FN(root::eglWaitClient)) \
  X(386, ndk::EGLSurface, eglCreatePbufferFromClientBuffer, (ndk::EGLDisplay dpy, ndk::EGLenum buftype, ndk::EGLClientBuffer buffer, ndk::EGLConfig config, const ndk::EGLint* attrib_list), FN(root::eglCreatePbufferFromClientBuffer)) \
  X(387, ndk::EGLBoolean, eglSurfaceAttrib, (ndk::EGLDisplay dpy, ndk::EGLSurface surface, ndk::EGLint attribute, ndk::EGLint value), FN(root::eglSurfaceAttrib)) \
  X(388, ndk::EGLBoolean, eglBindTexImage, (ndk::EGLDisplay dpy, ndk::EGLSurface surface, ndk::EGLint buffer), FN(root::eglBindTexImage)) \
  X(389, ndk::EGLBoolean, eglReleaseTexImage, (ndk::EGLDisplay dpy, ndk::EGLSurface surface, ndk::EGLint buffer), FN(root::eglReleaseTexImage)) \
  X(390, ndk::EGLBoolean, eglSwapInterval, (ndk::EGLDisplay dpy, ndk::EGLint interval), FN(root::eglSwapInterval)) \
  X(391, ndk::EGLContext, eglCreateContext, (ndk::EGLDisplay dpy, ndk::EGLConfig config, ndk::EGLContext share_context, const ndk::EGLint* attrib_list), FN(root::eglCreateContext)) \
  X(392, ndk::EGLBoolean, eglDestroyContext, (ndk::EGLDisplay dpy, ndk::EGLContext ctx), FN(root::eglDestroyContext)) \
  X(393, ndk::EGLBoolean, eglMakeCurrent, (ndk::EGLDisplay dpy, ndk::EGLSurface draw, ndk::EGLSurface read, ndk::EGLContext ctx), FN(root::eglMakeCurrent)) \
  X(394, ndk::EGLContext, eglGetCurrentContext, (), FN(root::eglGetCurrentContext)) \
  X(395, ndk::EGLSurface, eglGetCurrentSurface, (ndk::EGLint readdraw), FN(root::eglGetCurrentSurface)) \
  X(396, ndk::EGLDisplay, eglGetCurrentDisplay, (), FN(root::eglGetCurrentDisplay)) \
  X(397, ndk::EGLBoolean, eglQueryContext, (ndk::EGLDisplay dpy, ndk::EGLContext ctx, ndk::EGLint attribute, ndk::EGLint* value), FN(root::eglQueryContext)) \
  X(398, ndk::EGLBoolean, eglWaitGL, (), FN(root::eglWaitGL)) \
  X(399, ndk::EGLBoolean, eglWaitNative, (ndk::EGLint engine), FN(root::eglWaitNative)) \
  X(400, ndk::EGLBoolean, eglSwapBuffers, (ndk::EGLDisplay dpy, ndk::EGLSurface surface), FN(root::eglSwapBuffers)) \
  X(401, ndk::EGLBoolean, eglCopyBuffers, (ndk::EGLDisplay dpy, ndk::EGLSurface surface, ndk::EGLNativePixmapType target), FN(root::eglCopyBuffers)) \
  /* ---- 402: graphics initialisation and display */ \
  X(402, void, GraphicsInit, (const ndk::graphicsInit_t* initialize), FN(root::GraphicsInit)) \
  X(403, ndk::LcdConfig*, LcdGetLcdConfigPtr, (uint8_t displayId), FN(root::LcdGetLcdConfigPtr)) \
  X(404, int, LcdGetDisplayId, (int type, uint32_t* displayId), FN(root::LcdGetDisplayId)) \
  X(405, void, LcdUpdateInt, (uint32_t displayId, int x, int y, int width, int height), FN(root::LcdUpdateInt)) \
  X(406, void, UpdateLcd, (void* buf, int stride, int width, int height), FN(root::UpdateLcd)) \
  /* ---- 407: graphics heap */ \
  X(407, void*, graphics_alloc, (uint32_t size), FN(root::graphics_alloc)) \
  X(408, void*, graphics_realloc, (void* old, uint32_t size), FN(root::graphics_realloc)) \
  X(409, void, graphics_free, (void* block), FN(root::graphics_free)) \
  /* ---- 410: pixel blitters */ \
  X(410, void, RasterFillC16, (uint16_t* dst, uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height, uint16_t colour), FN(root::RasterFillC16)) \
  X(411, void, RasterInvertC16, (uint16_t* dst, uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height), FN(root::RasterInvertC16)) \
  X(412, void, RasterInvertC32, (uint32_t* dst, uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height, int alphaInMsb), FN(root::RasterInvertC32)) \
  X(413, void, RasterCopyC16, (const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst, uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height), FN(root::RasterCopyC16)) \
  X(414, void, RasterTransparentCopyC16, (const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst, uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height, uint16_t transCol), FN(root::RasterTransparentCopyC16)) \
  X(415, void, RasterImageTransparentC16, (const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst, uint32_t dstStride, uint32_t dstx, const uint32_t* alpha, uint32_t alphaStride, uint32_t alphax, uint32_t width, uint32_t height, uint32_t invert), FN(root::RasterImageTransparentC16)) \
  X(416, void, RasterGlobalAlphaBlendC16, (uint16_t* dst, uint32_t dstStride, uint32_t dstx, uint8_t alpha, uint32_t width, uint32_t height, uint16_t foreground), FN(root::RasterGlobalAlphaBlendC16)) \
  X(417, void, RasterAlphaBlendC16, (uint16_t* dst, uint32_t dstStride, uint32_t dstx, const uint32_t* alpha, uint32_t alphaStride, uint32_t alphax, uint32_t width, uint32_t height, uint16_t foreground, uint32_t invert), FN(root::RasterAlphaBlendC16)) \
  X(418, void, RasterImageAlphaBlendC16, (const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst, uint32_t dstStride, uint32_t dstx, const uint32_t* alpha, uint32_t alphaStride, uint32_t alphax, uint32_t width, uint32_t height, uint32_t invert), FN(root::RasterImageAlphaBlendC16)) \
  X(419, void, RasterComponentAlphaBlend, (uint16_t* dst, uint32_t dstStride, uint32_t dstx, const uint32_t* alpha, uint32_t alphaStride, uint32_t alphax, uint32_t width, uint32_t height, uint16_t foreground, uint32_t invert), FN(root::RasterComponentAlphaBlend)) \
  X(420, void, RasterAlphaBlendARGB8888toRGB565A8Pre, (const uint32_t* src, uint32_t srcStride, int srcFlip, uint16_t* dst, uint32_t dstStride, uint8_t* dstAlpha, uint32_t dstAlphaStride, uint32_t width, uint32_t height), FN(root::RasterAlphaBlendARGB8888toRGB565A8Pre)) \
  X(421, void, RasterAlphaBlendRGBA8888toRGB565A8Pre, (const uint32_t* src, uint32_t srcStride, int srcFlip, uint16_t* dst, uint32_t dstStride, uint8_t* dstAlpha, uint32_t dstAlphaStride, uint32_t width, uint32_t height), FN(root::RasterAlphaBlendRGBA8888toRGB565A8Pre)) \
  X(422, void, RasterConvertMonochromeToColour, (const uint8_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst, uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height, uint16_t foreground, uint16_t background, uint32_t type), FN(root::RasterConvertMonochromeToColour)) \
  X(423, void, RasterMonochromeTranspose, (const uint8_t* src, uint32_t srcStride, uint8_t* dst, uint32_t dstStride, uint32_t width, uint32_t height), FN(root::RasterMonochromeTranspose)) \
  X(424, void, RasterVersatileAlphaBlendC16, (const uint16_t* src, uint32_t srcStride, uint32_t srcx, const uint8_t* srcAlpha, uint32_t srcAlphaStride, uint32_t srcAlphax, uint32_t srcAlphaBitDepth, uint16_t* dst, uint32_t dstStride, uint32_t dstx, uint8_t* dstAlpha, uint32_t dstAlphaStride, uint32_t dstAlphax, uint32_t globalAlpha, uint32_t width, uint32_t height), FN(root::RasterVersatileAlphaBlendC16)) \
  X(425, void, RasterStretchBltC16, (const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint32_t srcWidth, uint32_t srcHeight, uint16_t* dst, uint32_t dstStride, uint32_t dstx, uint32_t dstWidth, uint32_t dstHeight), FN(root::RasterStretchBltC16)) \
  X(426, void, RasterARGB8888ToRGB565Copy, (const uint32_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst, uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height), FN(root::RasterARGB8888ToRGB565Copy)) \
  X(427, int, RasterCopyC16_async, (const uint16_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst, uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height, ndk::sem_t* pSem), FN(root::RasterCopyC16_async)) \
  X(428, int, RasterStretchBltC16_async, (const uint16_t* src, uint32_t srcStride, uint32_t src_x, uint32_t src_dx, uint32_t src_dy, uint16_t* dst, uint32_t dstStride, uint32_t dst_x, uint32_t dst_dx, uint32_t dst_dy, ndk::sem_t* pSem), FN(root::RasterStretchBltC16_async)) \
  X(429, int, RasterCopyARGB8888ToRGB565_async, (const uint32_t* src, uint32_t srcStride, uint32_t srcx, uint16_t* dst, uint32_t dstStride, uint32_t dstx, uint32_t width, uint32_t height, ndk::sem_t* pSem), FN(root::RasterCopyARGB8888ToRGB565_async)) \
  X(430, void, RasterFinish, (), FN(root::RasterFinish)) \
  /* ---- 431: atomic counters */ \
  X(431, int, atomic_incr, (ndk::atomic_t* a), FN(root::atomic_incr)) \
  X(432, int, atomic_decr, (ndk::atomic_t* a), FN(root::atomic_decr)) \
  /* end of the list */
// clang-format on
