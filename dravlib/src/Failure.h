#pragma once

#include "dravlib/dravlib.h"

#include <new>

namespace dravlib {

// A failure inside the library, carrying the status the C interface returns. Nothing throws
// across the interface: every exported function catches it (and std::bad_alloc) at the edge.
struct Failure {
    int status;
};

// Runs `body`, turning a Failure or an exhausted allocator into its status.
template <typename Body>
int guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const Failure& failure) {
        return failure.status;
    } catch (const std::bad_alloc&) {
        return DRAVLIB_OUT_OF_MEMORY;
    } catch (...) {
        return DRAVLIB_WRITE_FAILED;
    }
}

}  // namespace dravlib
