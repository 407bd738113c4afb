#include "ast/deep_stack.h"

#include <pthread.h>
#include <signal.h>

#include <exception>
#include <system_error>

namespace orvel::ast {

namespace {

struct Job {
    const std::function<int()> *run;
    sigset_t signals;  // the mask the job runs with
    int result = 0;
    std::exception_ptr error;
};

extern "C" void *run_job(void *p) {
    auto *job = static_cast<Job *>(p);
    pthread_sigmask(SIG_SETMASK, &job->signals, nullptr);
    try {
        job->result = (*job->run)();
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
}

// Makes the default stack of new threads at least `bytes` (it starts as the
// process's stack limit). Threads made without a stack size of their own,
// the host's among them, take it.
void raise_default_stack(size_t bytes) {
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0) return;
    size_t found = 0;
    if (pthread_attr_getstacksize(&attr, &found) == 0 && found < bytes &&
        pthread_attr_setstacksize(&attr, bytes) == 0)
        pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
}

// Blocks every signal on the calling thread for its lifetime; the mask it
// found is `found`.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &found);
    }
    ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &found, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked &) = delete;
    AllSignalsBlocked &operator=(const AllSignalsBlocked &) = delete;

    sigset_t found;
};

}  // namespace

int run_on_deep_stack(const std::function<int()> &job) {
    raise_default_stack(kDeepStackBytes);
    AllSignalsBlocked blocked;
    Job work{&job, blocked.found, 0, nullptr};
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) throw std::system_error(rc, std::generic_category());
    pthread_t thread;
    int rc = pthread_attr_setstacksize(&attr, kDeepStackBytes);
    if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &work);
    pthread_attr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start a thread");
    pthread_join(thread, nullptr);
    if (work.error) std::rethrow_exception(work.error);
    return work.result;
}

}  // namespace orvel::ast
