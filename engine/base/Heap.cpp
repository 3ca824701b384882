#include "engine/base/Heap.h"

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace engine {

void keepFreedMemory() {
#if defined(__GLIBC__)
    // Blocks up to 32 MB (a large background's pixels) come from the heap rather than
    // a mapping of their own, and up to 128 MB of free heap stays with the process.
    // Fixed values also stop the library from moving its thresholds as it goes, which
    // made the same load fault in one run and not in the next.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

}  // namespace engine
