// Indexes of the thread-local slots every thread has.
// Used by the root task, the simulated kernel and the host's runtime.
#pragma once

namespace ndk {

constexpr unsigned IDX_THREAD_ENTRY = 0;           // root thread at start: the program's entry address
constexpr unsigned IDX_THREAD_PROCESS_RECORD = 1;  // root thread at start: the process record
constexpr unsigned IDX_THREAD_SELF_ID = 16;        // the thread's own id (and queue identifier)
constexpr unsigned IDX_THREAD_INPUT_MSGQ = 17;     // the thread's input queue
constexpr unsigned IDX_THREAD_TIMER_FD = 18;       // "/dev/ndkTimer" handle
constexpr unsigned IDX_THREAD_USERCTRL_FD = 19;    // "/dev/usr" handle
constexpr unsigned IDX_THREAD_SHARED_MEM_FD = 20;  // "/dev/shmem" handle
constexpr unsigned IDX_THREAD_LAST_ERROR = 21;     // last error (errno)
constexpr unsigned IDX_THREAD_ROOT_GRAPHICS = 22;  // "/dev/rootGraphics" handle
constexpr unsigned IDX_THREAD_OPENVG = 23;         // reserved
constexpr unsigned IDX_THREAD_OPENVG_ERRORCODE = 24;
constexpr unsigned IDX_THREAD_EGL = 25;            // reserved
constexpr unsigned IDX_THREAD_EGL_ERRORCODE = 26;
constexpr unsigned IDX_THREAD_OPENGL = 27;         // "/dev/OpenGL" handle

}  // namespace ndk
