/*
 * Each replacement bumps a counter if the calling thread is armed, then forwards to glibc, so
 * behaviour stays the same whether or not anyone is counting. The flag and the three counters are
 * thread-local, so threads need no synchronisation and one thread's calls never show up in
 * another's result. A count is valid from arm() to the matching disarm() on the same thread.
 */
#include "AllocHooks.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <pthread.h>

extern "C"
{
// Forwarding to these glibc entry points, not to the public names, keeps the replacements from
// calling themselves.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

// glibc's own mutex entry points under their versioned internal names, so the
// replacements below can forward without dlsym (which may itself allocate or lock).
int kavro_real_mutex_lock (pthread_mutex_t*);
int kavro_real_mutex_trylock (pthread_mutex_t*);
// The version tag is the x86-64 baseline of glibc; other architectures use different baselines, so
// these two lines tie the build to that platform.
__asm__ (".symver kavro_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver kavro_real_mutex_trylock, __pthread_mutex_trylock@GLIBC_2.2.5");
}

namespace
{
// Plain thread-locals in the executable live in static TLS: reading them never allocates.
thread_local bool armed = false;
thread_local long allocations = 0;
thread_local long frees = 0;
thread_local long locks = 0;

inline void noteAllocation()
{
    if (armed)
        ++allocations;
}

inline void noteFree (void* p)
{
    if (armed && p != nullptr)
        ++frees;
}
} // namespace

namespace rt
{
void arm()
{
    // A second arm() before disarm() restarts the counts; scopes do not nest.
    allocations = frees = locks = 0;
    armed = true;
}

Counts disarm()
{
    armed = false;
    return { allocations, frees, locks };
}
} // namespace rt

extern "C"
{
void* malloc (size_t n)
{
    noteAllocation();
    return __libc_malloc (n);
}

void* calloc (size_t count, size_t n)
{
    noteAllocation();
    return __libc_calloc (count, n);
}

// Counts as one allocation even when the block moves or shrinks; the old block's release is not
// added to frees.
void* realloc (void* p, size_t n)
{
    noteAllocation();
    return __libc_realloc (p, n);
}

void free (void* p)
{
    noteFree (p);
    __libc_free (p);
}

void* memalign (size_t alignment, size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

void* aligned_alloc (size_t alignment, size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

int posix_memalign (void** out, size_t alignment, size_t n)
{
    noteAllocation();
    // The alignment must be a power of two: 16 & 15 is 0 and passes, 24 & 23 is 16 and is refused.
    // A refused call has already been counted.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    void* p = __libc_memalign (alignment, n);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (armed)
        ++locks;
    return kavro_real_mutex_lock (m);
}

// Counted whether or not the mutex is obtained.
int pthread_mutex_trylock (pthread_mutex_t* m)
{
    if (armed)
        ++locks;
    return kavro_real_mutex_trylock (m);
}
}

// operator new and delete go through malloc and free above, which do the counting.
namespace
{
void* allocate (std::size_t n)
{
    // operator new must return a non-null pointer even for size 0, while malloc (0) may return
    // null, which would look like failure here.
    if (void* p = malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t n, std::align_val_t a)
{
    void* p = nullptr;
    // posix_memalign refuses alignments below a pointer's size, so a request for 4 is raised to 8
    // on a 64-bit system.
    if (posix_memalign (&p, std::max ((std::size_t) a, sizeof (void*)), n == 0 ? 1 : n) == 0)
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t n) { return allocate (n); }
void* operator new[] (std::size_t n) { return allocate (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return malloc (n == 0 ? 1 : n); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return malloc (n == 0 ? 1 : n); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, std::size_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t) noexcept { free (p); }
// glibc's free accepts blocks from memalign, so the aligned forms need no separate release path.
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { free (p); }
