// The service table's layout: 433 function pointers, slot n at byte 4 x n,
// one member per service, each of type `<member>_func`.
#pragma once

#include <cstddef>

#include "ndk_thunk_defs.h"

namespace ndk {

#define NDK_THUNK_FUNC_TYPE(slot, result, member, params, impl) \
  using member##_func = result(*) params;
NDK_THUNK_DEFS(NDK_THUNK_FUNC_TYPE)
#undef NDK_THUNK_FUNC_TYPE

struct _u2r_thunk_table {
#define NDK_THUNK_MEMBER(slot, result, member, params, impl) member##_func member;
  NDK_THUNK_DEFS(NDK_THUNK_MEMBER)
#undef NDK_THUNK_MEMBER
};
using u2r_thunk_table = _u2r_thunk_table;

static_assert(sizeof(_u2r_thunk_table) == 1732);
#define NDK_THUNK_OFFSET_CHECK(slot, result, member, params, impl) \
  static_assert(offsetof(_u2r_thunk_table, member) == 4 * (slot));
NDK_THUNK_DEFS(NDK_THUNK_OFFSET_CHECK)
#undef NDK_THUNK_OFFSET_CHECK

// Member names by slot, for logs and tests.
inline constexpr const char* kThunkNames[NDK_THUNK_COUNT] = {
#define NDK_THUNK_NAME(slot, result, member, params, impl) #member,
    NDK_THUNK_DEFS(NDK_THUNK_NAME)
#undef NDK_THUNK_NAME
};

}  // namespace ndk
