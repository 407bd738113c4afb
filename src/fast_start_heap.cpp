// The orvel executable's C++ heap for the first megabytes.
//
// Every start builds the front end (grammar model, parse tables read from the
// cache): some hundreds of kilobytes in a few thousand allocations. From
// malloc, each of those fresh 4 KiB pages costs a page fault of its own, which
// is the largest single cost of a start on virtual machines (about 10 us a
// page). So the first allocations made with `new` come from one 2 MiB block,
// aligned and advised for a transparent huge page: one fault for all of them
// when the kernel grants huge pages, and no more faults than malloc would
// cause when it does not.
//
// The block is handed out front to back and never reused: `delete` of a
// pointer inside it does nothing. Once it is used up, and for requests with a
// stricter alignment than malloc's, `new` is malloc and `delete` is free. At
// most the block's 2 MiB are ever lost to this.
//
// Only the executable replaces the global allocation functions; the libraries
// and their tests use the default ones.
#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kBlockSize = size_t(2) << 20;  // one huge page on x86-64
constexpr size_t kGrain = alignof(std::max_align_t);

// The block, made on the first allocation; `kNoBlock` when mapping failed.
// All of these are initialised before any code runs (allocations happen
// during static initialisation too).
char g_no_block;
char *const kNoBlock = &g_no_block;
std::atomic<char *> g_block{nullptr};
std::atomic<size_t> g_used{0};

char *block() {
    char *b = g_block.load(std::memory_order_acquire);
    if (b) return b;
    // Twice the size, to cut an aligned block out of it.
    void *m = ::mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    char *made = kNoBlock;
    if (m != MAP_FAILED) {
        uintptr_t at = (reinterpret_cast<uintptr_t>(m) + kBlockSize - 1) & ~(kBlockSize - 1);
        made = reinterpret_cast<char *>(at);
        ::madvise(made, kBlockSize, MADV_HUGEPAGE);  // a hint: fine to fail
    }
    char *expected = nullptr;
    if (g_block.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
    // Another thread was first.
    if (m != MAP_FAILED) ::munmap(m, 2 * kBlockSize);
    return expected;
}

void *from_block(size_t n) {
    if (g_used.load(std::memory_order_relaxed) >= kBlockSize) return nullptr;
    char *b = block();
    if (b == kNoBlock || n > kBlockSize) return nullptr;
    size_t size = (n + kGrain - 1) & ~(kGrain - 1);
    if (size == 0) size = kGrain;
    size_t at = g_used.fetch_add(size, std::memory_order_relaxed);
    if (at + size > kBlockSize) return nullptr;
    return b + at;
}

bool in_block(const void *p) {
    const char *b = g_block.load(std::memory_order_relaxed);
    const char *c = static_cast<const char *>(p);
    return b && b != kNoBlock && c >= b && c < b + kBlockSize;
}

void *allocate(size_t n) {
    if (void *p = from_block(n)) return p;
    for (;;) {
        if (void *p = std::malloc(n ? n : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void *allocate_nothrow(size_t n) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}

void release(void *p) noexcept {
    if (p && !in_block(p)) std::free(p);
}

}  // namespace

void *operator new(size_t n) { return allocate(n); }
void *operator new[](size_t n) { return allocate(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return allocate_nothrow(n); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return allocate_nothrow(n); }
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, size_t) noexcept { release(p); }
void operator delete[](void *p, size_t) noexcept { release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p); }
