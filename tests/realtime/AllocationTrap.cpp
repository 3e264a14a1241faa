// Replaces the C allocator and C++ operator new/delete for this executable, so
// that every allocation and deallocation made on a thread that has asked to be
// trapped is counted, and pthread_mutex_lock, so that every mutex such a thread
// locks is counted apart. glibc's own entry points do the real work.

#include "tests/realtime/AllocationTrap.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <dlfcn.h>
#include <pthread.h>

// The replaced allocation functions call note() before handing the request to glibc, and the C++
// operators go through those same functions, so one new or delete is counted once. Whether a call
// counts depends on a flag private to the calling thread, while the totals are shared by the whole
// process and never reset. A caller therefore turns trapping on, runs the code, and compares
// readings taken before and after.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    // Only the owning thread reads or writes its copy, so a plain bool is enough.
    thread_local bool trapping = false;
    std::atomic<long> count { 0 };
    std::atomic<long> locks { 0 };

    inline void note() noexcept
    {
        if (trapping)
            count.fetch_add (1);
    }
}

namespace allocationtrap
{
    void setTrapping (bool shouldTrap) noexcept { trapping = shouldTrap; }
    long violations() noexcept { return count.load(); }
    long locksTaken() noexcept { return locks.load(); }
    bool available() noexcept { return true; }
}

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using Lock = int (*) (pthread_mutex_t*);
        static std::atomic<Lock> glibcLock { nullptr }; // constant-initialised: no guard, no lock
        auto lock = glibcLock.load();

        if (lock == nullptr)
        {
            // RTLD_NEXT looks past this definition to the next one; finding this function again
            // would recurse without end. Threads arriving together may each do the lookup, but
            // they store the same pointer.
            lock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
            glibcLock.store (lock);
        }

        if (trapping)
            locks.fetch_add (1);
        return lock (mutex);
    }

    void* malloc (size_t n)
    {
        note();
        return __libc_malloc (n);
    }

    void* calloc (size_t a, size_t b)
    {
        note();
        return __libc_calloc (a, b);
    }

    void* realloc (void* p, size_t n)
    {
        note();
        return __libc_realloc (p, n);
    }

    void free (void* p)
    {
        // Freeing null touches no heap, so it is not counted. A heap-allocated std::vector<int>
        // (100), made and deleted, gives 4: two mallocs and two frees.
        if (p != nullptr)
            note();
        __libc_free (p);
    }

    void* memalign (size_t alignment, size_t n)
    {
        note();
        return __libc_memalign (alignment, n);
    }

    void* aligned_alloc (size_t alignment, size_t n)
    {
        note();
        return __libc_memalign (alignment, n);
    }

    int posix_memalign (void** out, size_t alignment, size_t n)
    {
        note();
        *out = __libc_memalign (alignment, n);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }
}

void* operator new (size_t n)
{
    // malloc (0) may return null, which would be taken for failure here, so an empty request asks
    // for one byte.
    if (auto* p = malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t n) { return operator new (n); }
void* operator new (size_t n, const std::nothrow_t&) noexcept { return malloc (n == 0 ? 1 : n); }
void* operator new[] (size_t n, const std::nothrow_t&) noexcept { return malloc (n == 0 ? 1 : n); }

void* operator new (size_t n, std::align_val_t a)
{
    if (auto* p = memalign ((size_t) a, n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t n, std::align_val_t a) { return operator new (n, a); }

void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, size_t) noexcept { free (p); }
void operator delete[] (void* p, size_t) noexcept { free (p); }
// glibc's free also releases memalign blocks, so aligned deletes need no separate path.
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { free (p); }
