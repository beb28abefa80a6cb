/*
 * Replaces malloc, calloc and realloc for the whole test process so that one chosen allocation fails.
 * Pass-through (to glibc's own allocator) unless armed, so the test framework is unaffected.
 */
#include "FailingAllocator.h"

#include <stddef.h>

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

static int armed;
static long failing_allocation;
static long allocations_seen;

void failing_allocator_arm(long allocation_to_fail)
{
    allocations_seen = 0;
    failing_allocation = allocation_to_fail;
    armed = 1;
}

long failing_allocator_disarm(void)
{
    armed = 0;
    return allocations_seen;
}

static int should_fail(void)
{
    if (!armed) {
        return 0;
    }
    ++allocations_seen;
    return allocations_seen == failing_allocation;
}

void *malloc(size_t size)
{
    return should_fail() ? NULL : __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    return should_fail() ? NULL : __libc_calloc(count, size);
}

void *realloc(void *block, size_t size)
{
    return should_fail() ? NULL : __libc_realloc(block, size);
}
