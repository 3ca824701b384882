// The process keeps what it frees: in a binary of its own, since the setting holds for
// the whole process.
#include "engine/base/Heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// A sanitizer brings its own allocator, which reads none of the C library's settings.
#if defined(__SANITIZE_ADDRESS__)
#define TENROOMS_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define TENROOMS_OWN_ALLOCATOR 1
#endif
#endif

TEST(HeapTest, ALargeBlockComesFromTheHeapAndStaysThereWhenFreed) {
#if !defined(__GLIBC__) || defined(TENROOMS_OWN_ALLOCATOR)
    GTEST_SKIP() << "this allocator has no such setting";
#else
    engine::keepFreedMemory();
    const size_t mapped = mallinfo2().hblks;  // blocks in mappings of their own
    // A large background's pixels: by default a mapping of its own, handed back on free.
    constexpr size_t kSize = 8u << 20;
    void* pixels = std::malloc(kSize);
    ASSERT_TRUE(pixels);
    std::memset(pixels, 1, kSize);
    EXPECT_EQ(mallinfo2().hblks, mapped);
    std::free(pixels);
    EXPECT_GE(mallinfo2().fordblks, kSize);  // kept, free, for the next room
#endif
}
