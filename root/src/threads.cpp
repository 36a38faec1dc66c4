// Threads and thread-specific keys of the root task.
//
// Every thread of the process runs on a platform thread and owns one entry of
// a 32-entry table (entry 0 is never handed out). The entry holds the
// thread's id, its input queue, its wait event (joins and condition waits)
// and its thread-specific values. Claiming and freeing entries, joining,
// detaching and the key table all happen under the thread lock.
#include <atomic>
#include <cstring>

#include "ndk/devices.h"
#include "ndk/errno.h"
#include "ndk/message.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "root/pthread.h"
#include "root/startup.h"
#include "sim/kernel.h"
#include "threads_internal.h"

namespace root {
namespace threads {
namespace {

user_thread g_threads[kMaxThreads];

// Process-wide key table: a key number is handed out once for the whole
// process and its destructor belongs to it; each thread keeps its own value.
struct key_slot {
    int used;
    key_destructor destructor;
};
key_slot g_keys[ndk::NDK_PTHREAD_KEYS_MAX];

std::atomic<int> g_is_user_setup{0};
std::atomic<int> g_process_startup_mesg_sent{0};

sim::kernel::MutexHandle thread_sync() {
    static const sim::kernel::MutexHandle handle = [] {
        sim::kernel::MutexHandle h = 0;
        sim::kernel::sync_open(THREAD_SYNC_ID, sim::kernel::kSyncGlobal, &h);
        return h;
    }();
    return handle;
}

}  // namespace

user_thread* table() { return g_threads; }
void lock() { sim::kernel::mutex_lock(thread_sync()); }
void unlock() { sim::kernel::mutex_unlock(thread_sync()); }

user_thread* find(ndk::pthread_t id) {
    for (unsigned i = 0; i < kMaxThreads; ++i) {
        user_thread& t = g_threads[i];
        if (t.id != 0 && static_cast<ndk::pthread_t>(t.task_id) == id) return &t;
    }
    return nullptr;
}

}  // namespace threads

using threads::Guard;
using threads::user_thread;

namespace {

ndk::pthread_t self_id() { return sim::kernel::tls_get(ndk::IDX_THREAD_SELF_ID); }

// Frees an entry: its wait event is destroyed and every field cleared.
// Call with the thread lock held.
void release_entry(user_thread* t) {
    if (t->cond_event) {
        sim::kernel::event_destroy(t->cond_event);
        sim::kernel::default_free(t->cond_event);
    }
    std::memset(static_cast<void*>(t), 0, sizeof *t);
}

// The end of a thread after its entry has been claimed: key destructors,
// the joiner's wake-up, the entry freed. Returns the thread's queue, which
// the caller deletes once the entry is gone.
sim::kernel::QueueHandle finish_entry(user_thread* t, void* value) {
    // Key destructors: at most PTHREAD_DESTRUCTOR_ITERATIONS passes; another
    // pass only when a destructor ran (it may have set a new value).
    for (unsigned pass = 0; pass < ndk::NDK_PTHREAD_DESTRUCTOR_ITERATIONS; ++pass) {
        bool ran = false;
        for (unsigned k = 0; k < ndk::NDK_PTHREAD_KEYS_MAX; ++k) {
            t->keys[k].used = 0;
            key_destructor destructor = nullptr;
            {
                Guard g;
                if (threads::g_keys[k].used) destructor = threads::g_keys[k].destructor;
            }
            if (destructor && t->keys[k].value) {
                void* v = t->keys[k].value;
                t->keys[k].value = nullptr;
                destructor(v);
                ran = true;
            }
        }
        if (!ran) break;
    }

    // Waking the joiner and freeing the entry happen under one lock, so a
    // join either sees this thread in the table and is woken, or does not
    // find it at all.
    Guard g;
    if (t->joined_thread) {
        if (user_thread* joiner = threads::find(t->joined_thread)) {
            joiner->join_value = value;
            sim::kernel::event_trigger(joiner->cond_event);
        }
    }
    sim::kernel::QueueHandle queue = t->queue;
    release_entry(t);
    return queue;
}

// Closes the calling thread's own driver handles at its end, so that a
// program starting and ending many threads does not use up handles.
void close_thread_drivers() {
    static const unsigned kSlots[] = {ndk::IDX_THREAD_TIMER_FD, ndk::IDX_THREAD_SHARED_MEM_FD,
                                      ndk::IDX_THREAD_ROOT_GRAPHICS, ndk::IDX_THREAD_OPENGL,
                                      ndk::IDX_THREAD_USERCTRL_FD};
    for (unsigned slot : kSlots) {
        int handle = static_cast<int>(sim::kernel::tls_get(slot));
        if (handle > 0) sim::kernel::driver_close(handle);
        sim::kernel::tls_set(slot, 0);
    }
}

[[noreturn]] void end_thread(user_thread* t, void* value) {
    sim::kernel::QueueHandle queue = t ? finish_entry(t, value) : 0;
    // A queue left behind would hand its unread messages to the next thread
    // of the same index.
    if (queue) sim::kernel::queue_delete(queue);
    sim::kernel::tls_set(ndk::IDX_THREAD_INPUT_MSGQ, 0);
    close_thread_drivers();
    sim::kernel::thread_exit(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
}

// Ends the process from the calling thread. Its entry is freed first, which
// matters only where the platform lets the process go on (a test's exit
// hook): the table then holds no thread that has gone.
[[noreturn]] void end_process(int status) {
    sim::kernel::QueueHandle queue = 0;
    {
        Guard g;
        if (user_thread* t = threads::find(self_id())) {
            queue = t->queue;
            release_entry(t);
        }
    }
    if (queue) sim::kernel::queue_delete(queue);
    close_thread_drivers();
    sim::kernel::process_exit(status);
}

// Thread start (`root_pthread_thread_init`), on the new thread.
void root_pthread_thread_init(void* arg) {
    auto* t = static_cast<user_thread*>(arg);
    const uint32_t task_id = static_cast<uint32_t>(t->task_id);
    log_printf(0, "Making thread with thread id: %x", task_id);
    sim::kernel::tls_set(ndk::IDX_THREAD_SELF_ID, task_id);
    {
        Guard g;
        t->thread_buf[0] = static_cast<int>(sim::kernel::thread_self());
    }

    // A thread whose start fails ends as any thread does: its entry is freed
    // and a joiner woken, rather than leaving the entry claimed for ever.
    if (!initDrivers()) {
        log_print(0, "Failed to initialize drivers for this thread!!");
        end_thread(t, nullptr);
    }

    log_printf(0, "Making thread with task id: %x", task_id);
    sim::kernel::QueueHandle queue = 0;
    if (sim::kernel::queue_open(task_id, ndk::QUEUE_FLAGS_OWN, ndk::QUEUE_SIZE_USER_THREAD, &queue) != 0) {
        log_print(0, "Thread queue failed to create. Terminating thread.");
        end_thread(t, nullptr);
    }
    sim::kernel::tls_set(ndk::IDX_THREAD_INPUT_MSGQ, queue);
    t->queue = queue;

    send_open_queue_request(task_id);

    t->utcb = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sim::kernel::thread_control_block()));
    t->l4_id = sim::kernel::thread_l4_id();
    t->l4_ticks = 0;

    if (t->is_main_user && threads::g_process_startup_mesg_sent.exchange(1) == 0) {
        log_printf(0, "Sending ctrl message with process_id %x", process_id());
        send_ctrl_message(ndk::DEVICE_USER_ROOT, ndk::MSG_SEND_PROCESS_START, process_id());
    }

    set_utcb();
    void* result = t->entry(t->arg);
    root_pthread_exit(result);
}

}  // namespace

// ---- table access for the rest of the root task -------------------------------

void init_thread_table() {
    Guard g;
    for (unsigned i = 0; i < threads::kMaxThreads; ++i) {
        if (threads::g_threads[i].cond_event) sim::kernel::default_free(threads::g_threads[i].cond_event);
    }
    std::memset(static_cast<void*>(threads::g_threads), 0, sizeof threads::g_threads);
    std::memset(static_cast<void*>(threads::g_keys), 0, sizeof threads::g_keys);
    threads::g_is_user_setup = 0;
    threads::g_process_startup_mesg_sent = 0;
}

void create_thread_sync() { (void)threads::thread_sync(); }

ndk::pthread_t get_htask() { return self_id(); }

bool root_pthread_lookup(ndk::pthread_t id) {
    {
        Guard g;
        if (threads::find(id)) return true;
    }
    log_printf(0, "Failed to find thread:%x", id);
    return false;
}

uint32_t root_pthread_lookup_queue(ndk::pthread_t id) {
    {
        Guard g;
        if (user_thread* t = threads::find(id)) return t->queue;
    }
    log_printf(0, "Failed to find thread:%x", id);
    log_print(0, "Failed to find queue");
    return 0;
}

bool thread_profile_entry(unsigned index, uint32_t* l4_id, uint32_t* ticks) {
    if (index >= threads::kMaxThreads) return false;
    Guard g;
    const user_thread& t = threads::g_threads[index];
    if (t.id == 0 || t.utcb == 0) return false;
    if (l4_id) *l4_id = t.l4_id;
    if (ticks) *ticks = reinterpret_cast<const uint32_t*>(t.utcb)[sim::kernel::kControlBlockTicksWord];
    return true;
}

// ---- creation and end -----------------------------------------------------------

int root_pthread_thread_create(ndk::pthread_t* thread, const ndk::pthread_attr_t* attr, thread_start_fn start,
                               void* arg) {
    if (!start) return ndk::NDK_EINVAL;

    // 1. Claim the first free entry from 1 to 31.
    unsigned index = threads::kMaxThreads;
    user_thread* t = nullptr;
    {
        Guard g;
        for (unsigned i = 1; i < threads::kMaxThreads; ++i) {
            if (threads::g_threads[i].id == 0) {
                index = i;
                t = &threads::g_threads[i];
                t->id = static_cast<int>(i);
                break;
            }
        }
    }
    log_printf(0, "Creating thread with index: %d", index);
    if (!t) {
        log_printf(0, "Failed to load thread, %d", index);
        return ndk::NDK_EAGAIN;
    }

    auto fail = [t](int code) {
        Guard g;
        release_entry(t);
        return code;
    };

    // 2. Identity. The first thread ever made (the profiling thread) is not
    // the program's main thread; the one after it is, until it has sent the
    // process-start notice.
    const uint32_t task_id = ndk::MAKE_TASK_TREAD_ID(process_id(), index);
    t->task_id = static_cast<int>(task_id);
    t->entry = start;
    t->arg = arg;
    t->is_main_user =
        (threads::g_is_user_setup.load() && !threads::g_process_startup_mesg_sent.load()) ? 1 : 0;
    threads::g_is_user_setup = 1;

    // 3. Platform thread attribute.
    sim::kernel::ThreadAttr pattr;
    int rc = sim::kernel::thread_attr_init(&pattr);
    if (rc != 0) {
        log_printf(0, "Failed to allocate attr: %d", rc);
        return fail(rc);
    }
    rc = sim::kernel::thread_attr_set_identity(&pattr, task_id);
    if (rc != 0) {
        log_printf(0, "Failed to set thread UID: %d", rc);
        sim::kernel::thread_attr_release(&pattr);
        return fail(rc);
    }
    uint32_t stack = ndk::PTHREAD_DEFAULT_STACK_SIZE;
    if (attr) {
        if (attr->cookie != ndk::PTHREAD_ATTR_COOKIE || attr->stacksize < ndk::PTHREAD_MIN_STACK_SIZE) {
            sim::kernel::thread_attr_release(&pattr);
            return fail(ndk::NDK_EINVAL);
        }
        stack = attr->stacksize;
    }
    rc = sim::kernel::thread_attr_set_stack_size(&pattr, stack);
    if (rc != 0) {
        log_printf(0, "Failed to set thread stack: %d", rc);
        sim::kernel::thread_attr_release(&pattr);
        return fail(rc);
    }
    rc = sim::kernel::thread_attr_set_sched(&pattr, threads::NDK_QUANTUIM_DEFAULT, threads::NDK_PRIORITY_DEFAULT);
    if (rc != 0) {
        log_printf(0, "Failed to set thread priority: %d", rc);
        sim::kernel::thread_attr_release(&pattr);
        return fail(rc);
    }

    // 4. Join state and the wait event.
    t->detach_status = 0;
    t->joined_thread = 0;
    auto* event = static_cast<sim::kernel::EventRecord*>(sim::kernel::default_alloc(sizeof(sim::kernel::EventRecord)));
    if (!event) {
        sim::kernel::thread_attr_release(&pattr);
        return fail(ndk::NDK_EAGAIN);
    }
    if (sim::kernel::event_create(event, threads::EVENT_THREAD_WAIT) != 0) {
        sim::kernel::default_free(event);
        sim::kernel::thread_attr_release(&pattr);
        return fail(ndk::NDK_EAGAIN);
    }
    t->cond_event = event;

    // 5. The platform thread.
    log_printf(0, "Entering thread - Address: %0x",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(start)));
    // The new thread stores its own platform handle in thread_buf when it
    // starts (the entry may already be gone by the time this call returns).
    sim::kernel::ThreadHandle handle = 0;
    rc = sim::kernel::thread_create(&handle, &pattr, root_pthread_thread_init, t);
    sim::kernel::thread_attr_release(&pattr);
    if (rc != 0) return fail(rc);

    // 6.
    if (thread) *thread = task_id;
    return 0;
}

void root_pthread_exit(void* value) {
    const ndk::pthread_t self = self_id();
    user_thread* t;
    {
        Guard g;
        t = threads::find(self);
    }
    if (t && t->is_main_user) {
        log_print(2, "Exiting main thread");
        end_process(0);
    }

    log_printf(2, "root_pthread_exit  Terminating thread: %x", self);
    // The thread-end notice goes out on a handle of its own, closed again.
    int usr = sim::kernel::driver_open(ndk::DEV_USERCTRL, 3, 0644);
    uint32_t id = self;
    bool sent = false;
    if (usr >= 0) {
        sent = sim::kernel::driver_call_buffer(usr, ndk::USRCTRL_QUERY, ndk::QUERY_THREAD_END, &id, sizeof id) == 0;
        sim::kernel::driver_close(usr);
    }
    if (!sent) log_print(1, "root_pthread_exit  DAL error!!!");

    end_thread(t, value);
}

void _thread_exit(uint32_t value) { root_pthread_exit(reinterpret_cast<void*>(static_cast<uintptr_t>(value))); }

void _exit(int status) { end_process(status); }

// ---- join, detach, identity -------------------------------------------------------

int pthread_join(ndk::pthread_t target, void** value) {
    const ndk::pthread_t self = self_id();
    log_printf(0, "Calling join on thread %x from thread %x", target, self);
    if (target == self) {
        log_printf(0, "pthread_join - Failed to look up thread %x", self);
        return ndk::NDK_EDEADLK;
    }
    if (target == ndk::NOTIFY_THREAD_ID) {
        log_printf(0, "pthread_join - Failed, not allowed to attach to AppThread (%x)", target);
        return ndk::NDK_EINVAL;
    }

    user_thread* me;
    {
        // Checking the target and recording the join happen under the lock
        // the target's end takes, so the target cannot end in between.
        Guard g;
        user_thread* other = threads::find(target);
        me = threads::find(self);
        if (!other || !me) {
            log_printf(0, "pthread_join - Failed to look up thread %x", other ? self : target);
            return ndk::NDK_ESRCH;
        }
        if (other->detach_status) {
            log_printf(0, "pthread_join - Thread %x has already been joined by thread %x and can not be joined again",
                       target, other->joined_thread);
            return ndk::NDK_EDEADLK;
        }
        // The own event is reset before the target can see joined_thread.
        sim::kernel::event_reset(me->cond_event);
        me->join_value = nullptr;
        other->detach_status = 1;
        other->joined_thread = self;
    }
    sim::kernel::event_wait(me->cond_event, sim::kernel::kWaitForever);
    if (value) {
        Guard g;
        *value = me->join_value;
    }
    return 0;
}

int pthread_detach(ndk::pthread_t thread) {
    log_printf(0, "Calling detach on thread %x", thread);
    Guard g;
    user_thread* t = threads::find(thread);
    if (!t) {
        log_printf(0, "pthread_detach - Failed to look up thread %x", thread);
        return ndk::NDK_ESRCH;
    }
    if (t->detach_status == 1) {
        log_printf(0, "pthread_detach - No detach status %x", thread);
        return ndk::NDK_EINVAL;
    }
    t->detach_status = 1;
    return 0;
}

ndk::pthread_t root_pthread_self() {
    const ndk::pthread_t self = self_id();
    {
        Guard g;
        if (threads::find(self)) return self;
    }
    log_printf(0, "Failed to find self!!  Task: %x", self);
    return 0;
}

int root_pthread_equal(ndk::pthread_t a, ndk::pthread_t b) {
    {
        Guard g;
        if (threads::find(a) && threads::find(b)) return a == b;
    }
    log_printf(0, "Failed to find id in equivalence!!  Task1: %x  Task2: %x", a, b);
    return 0;
}

int root_pthread_kill(ndk::pthread_t thread, int signal) {
    sim::kernel::ThreadHandle handle = 0;
    bool found = false;
    {
        Guard g;
        if (user_thread* t = threads::find(thread)) {
            found = true;
            handle = static_cast<sim::kernel::ThreadHandle>(t->thread_buf[0]);
        }
    }
    if (!found) {
        log_printf(0, "Failed to find thread to kill!! %x", thread);
        return 0;
    }
    // A thread that has not started yet has no platform handle to act on.
    return handle ? sim::kernel::thread_kill(handle) : 0;
}

// ---- attributes -------------------------------------------------------------------

namespace {
constexpr ndk::pthread_attr_t defaultAttr = {ndk::PTHREAD_ATTR_COOKIE, ndk::PTHREAD_CREATE_JOINABLE, nullptr,
                                             ndk::PTHREAD_DEFAULT_STACK_SIZE};
bool attr_ok(const ndk::pthread_attr_t* attr) { return attr && attr->cookie == ndk::PTHREAD_ATTR_COOKIE; }
}  // namespace

int root_pthread_attr_init(ndk::pthread_attr_t* attr) {
    if (!attr) return ndk::NDK_EINVAL;
    *attr = defaultAttr;
    return 0;
}

int root_pthread_attr_destroy(ndk::pthread_attr_t* attr) {
    if (!attr_ok(attr)) return ndk::NDK_EINVAL;
    attr->cookie = 0;
    return 0;
}

int pthread_attr_getdetachstate(const ndk::pthread_attr_t* attr, int* state) {
    if (!attr_ok(attr) || !state) return ndk::NDK_EINVAL;
    *state = attr->detachstate;
    return 0;
}

int pthread_attr_setdetachstate(ndk::pthread_attr_t* attr, int state) {
    if (!attr_ok(attr)) return ndk::NDK_EINVAL;
    attr->detachstate = state;
    return 0;
}

int pthread_attr_getstack(const ndk::pthread_attr_t* attr, void** stackaddr, size_t* stacksize) {
    if (!attr_ok(attr) || !stackaddr || !stacksize) return ndk::NDK_EINVAL;
    *stackaddr = attr->stackaddr;
    *stacksize = attr->stacksize;
    return 0;
}

int pthread_attr_setstack(ndk::pthread_attr_t* attr, void* stackaddr, size_t stacksize) {
    if (!attr_ok(attr) || stacksize < ndk::PTHREAD_MIN_STACK_SIZE) return ndk::NDK_EINVAL;
    attr->stackaddr = stackaddr;
    attr->stacksize = static_cast<uint32_t>(stacksize);
    return 0;
}

// ---- thread-specific keys -------------------------------------------------------------

int root_pthread_key_create(ndk::pthread_key_t* key, key_destructor destructor) {
    const ndk::pthread_t self = self_id();
    Guard g;
    user_thread* t = threads::find(self);
    if (!t) {
        log_printf(0, "root_pthread_key_create - Failed to look up thread %x", self);
        return ndk::NDK_ESRCH;
    }
    if (!key) {
        log_print(0, "root_pthread_key_create - Failed to create key, key can not be NULL!!");
        return ndk::NDK_EINVAL;
    }
    log_printf(2, "root_pthread_key_create - Creating key on thread %x", self);
    for (unsigned k = 0; k < ndk::NDK_PTHREAD_KEYS_MAX; ++k) {
        if (threads::g_keys[k].used) continue;
        threads::g_keys[k] = {1, destructor};
        // A fresh key has no value on any thread, even where an earlier key
        // of the same number left one.
        for (unsigned i = 0; i < threads::kMaxThreads; ++i) threads::g_threads[i].keys[k] = {0, nullptr};
        t->keys[k].used = 1;
        *key = k;
        return 0;
    }
    log_print(0, "root_pthread_key_create - Failed to create key, No keys left!!");
    return ndk::NDK_ENOMEM;
}

int root_pthread_key_delete(ndk::pthread_key_t key) {
    const ndk::pthread_t self = self_id();
    Guard g;
    user_thread* t = threads::find(self);
    if (!t) {
        log_printf(0, "root_pthread_key_delete - Failed to look up thread %x", self);
        return ndk::NDK_ESRCH;
    }
    log_printf(2, "root_pthread_key_delete - Deleting key %0x on thread %x", key, self);
    if (key >= ndk::NDK_PTHREAD_KEYS_MAX) return ndk::NDK_EINVAL;
    t->keys[key] = {0, nullptr};
    threads::g_keys[key] = {0, nullptr};
    return 0;
}

void* root_pthread_getspecific(ndk::pthread_key_t key) {
    const ndk::pthread_t self = self_id();
    Guard g;
    user_thread* t = threads::find(self);
    if (!t) {
        log_printf(0, "root_pthread_getspecific - Failed to look up thread %x", self);
        return nullptr;
    }
    if (key >= ndk::NDK_PTHREAD_KEYS_MAX) return nullptr;
    return t->keys[key].value;
}

int root_pthread_setspecific(ndk::pthread_key_t key, const void* value) {
    const ndk::pthread_t self = self_id();
    Guard g;
    user_thread* t = threads::find(self);
    if (!t) {
        log_printf(0, "root_pthread_setspecific - Failed to look up thread %x", self);
        return ndk::NDK_ESRCH;
    }
    if (key >= ndk::NDK_PTHREAD_KEYS_MAX) return ndk::NDK_EINVAL;
    t->keys[key].value = const_cast<void*>(value);
    return 0;
}

// ---- thread control and the small process services ---------------------------------------

ndk::pthread_t getnotifythread() { return ndk::NOTIFY_THREAD_ID; }

namespace {
int user_control(uint32_t op, uint32_t word) {
    int handle = static_cast<int>(sim::kernel::tls_get(ndk::IDX_THREAD_USERCTRL_FD));
    if (handle <= 0) return ndk::NDK_ESRCH;
    return sim::kernel::driver_call_words(handle, op, word) == 0 ? 0 : ndk::NDK_ESRCH;
}
}  // namespace

int thread_suspend(ndk::pthread_t thread) { return user_control(ndk::USRCTRL_SUSPEND, thread); }
int thread_resume(ndk::pthread_t thread) { return user_control(ndk::USRCTRL_RESUME, thread); }
int sched_yield() { return user_control(ndk::USRCTRL_YIELD, 0); }
int getpid() { return static_cast<int>(process_id()); }
int pause() { return ndk::NDK_ENOTSUP; }
int kill(int, int) { return ndk::NDK_ENOTSUP; }
int sigaction(int, const void*, void*) {
    setlasterr(ndk::NDK_ENOTSUP);
    return -1;
}

}  // namespace root
