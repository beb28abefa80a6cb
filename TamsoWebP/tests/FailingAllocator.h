#ifndef TAMSO_WEBP_FAILING_ALLOCATOR_H
#define TAMSO_WEBP_FAILING_ALLOCATOR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Counts allocations from now on and fails the one numbered `allocation_to_fail` (from 1; 0 fails none). */
void failing_allocator_arm(long allocation_to_fail);
/* Stops counting and failing; returns how many allocations were seen while armed. */
long failing_allocator_disarm(void);

#ifdef __cplusplus
}
#endif

#endif
