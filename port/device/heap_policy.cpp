#include "port/device/heap_policy.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velto::port {

void keepFreedMemory() {
#if defined(__GLIBC__)
    // Setting either turns glibc's sliding thresholds off, so both are set.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace velto::port
