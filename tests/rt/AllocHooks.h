#pragma once
// Counts heap traffic and mutex locks made by the calling thread while it is
// armed. AllocHooks.cpp replaces malloc, calloc, realloc, free, the aligned
// allocators, every global operator new and delete, and pthread_mutex_lock/trylock
// for the whole test executable; the processor's code is linked in statically, so
// every allocation or lock it makes passes through them.

namespace rt
{
struct Counts
{
    long allocations = 0; // malloc, calloc, realloc, aligned allocations, operator new
    long frees = 0;       // free and operator delete of a non-null pointer
    long locks = 0;       // pthread_mutex_lock and pthread_mutex_trylock

    long total() const { return allocations + frees + locks; }
};

// Counting applies to the calling thread only, between arm() and disarm().
void arm();
Counts disarm();

// Arms for the lifetime of the scope; `counts` is filled when it ends.
struct Armed
{
    Counts& counts;
    explicit Armed (Counts& c) : counts (c) { arm(); }
    ~Armed() { counts = disarm(); }
};
} // namespace rt
