// Deep recursion on a stack of known size.
//
// Walks over trees within the front end's nesting limit recurse a few
// thousand levels deep. How much stack the thread running them has is up to
// whoever started the process (`ulimit -s`) or made the thread; so deep work
// says how much it needs and, where the thread has less left, runs on a
// thread of its own.
#pragma once

#include <cstddef>
#include <functional>

namespace orvel::ast {

// Trees nested deeper than this many nodes are refused by the front end with
// the syntax error "too deeply nested": every recursive consumer of a tree
// can rely on it.
inline constexpr int kMaxNesting = 3000;

// The stack that a walk within the nesting limit may take: twice what the
// deepest front-end parse takes (about 3 MB, for anonymous functions nested
// 3,000 deep). A sanitizer's frames are several times larger.
#if defined(__SANITIZE_ADDRESS__)
#define ORVEL_LARGE_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEL_LARGE_FRAMES 1
#endif
#endif
#ifdef ORVEL_LARGE_FRAMES
inline constexpr size_t kDeepStackBytes = size_t(48) << 20;
#else
inline constexpr size_t kDeepStackBytes = size_t(6) << 20;
#endif

// The stack left to the calling thread below the caller's frame.
size_t stack_left();

// Runs `fn` with at least `bytes` of stack left: on the calling thread when
// it has that much, otherwise on a new thread whose stack is twice as large
// (so that the same need inside `fn` is met without a further thread).
// Returns when `fn` is done; what `fn` throws is thrown here. Throws
// std::bad_alloc when no thread can be started.
void with_stack(size_t bytes, const std::function<void()> &fn);
inline void with_deep_stack(const std::function<void()> &fn) { with_stack(kDeepStackBytes, fn); }

// Runs `fn` on a new thread with a stack of `bytes` and waits for it; what
// `fn` throws is thrown here. False when no thread could be started.
bool on_new_stack(size_t bytes, const std::function<void()> &fn);

}  // namespace orvel::ast
