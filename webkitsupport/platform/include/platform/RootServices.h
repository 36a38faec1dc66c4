// How the platform services reach the root task: through the service table
// the process entry received. The host binds the table once, before the
// first allocation; tests bind the root task's own table (or a copy of it
// with some slots replaced).
#pragma once

namespace ndk {
struct _u2r_thunk_table;
}

namespace Aurel::Platform {

void bindRootServices(const ndk::_u2r_thunk_table* table);
const ndk::_u2r_thunk_table* boundRootServices();

}  // namespace Aurel::Platform
