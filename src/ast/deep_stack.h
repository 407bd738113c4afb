// Deep trees and the stack that walks them.
//
// Trees enter orvel in two places, the front end (from orvel source) and the
// bridge's reader of the host's trees (`-s`), and both refuse a tree nested
// deeper than kMaxNesting. Everything that walks a tree (the passes, the
// printers, the host's compiler and dump) recurses once or a few times per
// level, so a process runs its whole job on one thread whose stack has room
// for that depth, whatever stack the process was started with (`ulimit -s`):
// see run_on_deep_stack.
#pragma once

#include <cstddef>
#include <functional>

namespace orvel::ast {

// Trees nested deeper than this many nodes are refused where they enter,
// with the error "too deeply nested": every walk of a tree can rely on it.
inline constexpr int kMaxNesting = 3000;

// The stack of the thread that runs a process's job: twice what the deepest
// walk within the nesting limit takes (about 6 MB: the host's compiler on
// functions nested 3,000 deep). A sanitizer's frames are several times
// larger.
#if defined(__SANITIZE_ADDRESS__)
#define ORVEL_LARGE_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEL_LARGE_FRAMES 1
#endif
#endif
#ifdef ORVEL_LARGE_FRAMES
inline constexpr size_t kDeepStackBytes = size_t(96) << 20;
#else
inline constexpr size_t kDeepStackBytes = size_t(16) << 20;
#endif

// Runs `job`, a process's whole job, on a new thread with a stack of
// kDeepStackBytes, waits for it and returns what it returns. Threads that
// the process starts afterwards (the host's threads, orvel's tasks, which
// may parse modules) get a stack at least that large too.
//
// The calling thread blocks every signal while it waits, so that signals
// sent to the process (Ctrl-C) reach the job's thread, which takes the
// calling thread's signal mask. The job's thread is the one that starts the
// host, so the host takes it for its main thread: signal handlers run and
// KeyboardInterrupt is raised there. What `job` throws is thrown here.
// Throws std::system_error when no thread can be started.
int run_on_deep_stack(const std::function<int()> &job);

}  // namespace orvel::ast
