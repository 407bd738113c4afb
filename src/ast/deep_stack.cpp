#include "ast/deep_stack.h"

#include <pthread.h>

#include <cstdint>
#include <exception>
#include <new>

namespace orvel::ast {

namespace {

// The lowest address of the calling thread's stack, or 0 when unknown. For
// the main thread the C library derives it from the stack limit.
uintptr_t stack_bottom() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void *addr = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return rc == 0 ? reinterpret_cast<uintptr_t>(addr) : 0;
}

struct StackJob {
    const std::function<void()> *fn;
    std::exception_ptr error;
};

extern "C" void *run_stack_job(void *p) {
    auto *job = static_cast<StackJob *>(p);
    try {
        (*job->fn)();
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
}

}  // namespace

size_t stack_left() {
    // Asking the C library reads /proc for the main thread: once per thread.
    thread_local const uintptr_t bottom = stack_bottom();
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return bottom != 0 && here > bottom ? here - bottom : 0;
}

bool on_new_stack(size_t bytes, const std::function<void()> &fn) {
    StackJob job{&fn, nullptr};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attr, bytes) == 0 &&
                   pthread_create(&thread, &attr, run_stack_job, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return false;
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
    return true;
}

void with_stack(size_t bytes, const std::function<void()> &fn) {
    if (stack_left() >= bytes) {
        fn();
        return;
    }
    if (!on_new_stack(2 * bytes, fn)) throw std::bad_alloc();
}

}  // namespace orvel::ast
