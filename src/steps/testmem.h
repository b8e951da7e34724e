// Memory of the test procedures: at most 20 tracked blocks, all freed at
// the next DUT initialisation.
#pragma once

#include <cstddef>

namespace vrx {

// A block of `size` bytes, or null with "testmalloc(): TOO MANY POINTERS
// REQUESTED, MAX = 20" or "testmalloc(): MEMORY ALLOCATION FAILURE".
[[nodiscard]] void* testmalloc(std::size_t size);
// 0, or -1 with " freemem(): POINTER NOT IN ALLOCATION LIST".
[[nodiscard]] int freemem(void* p);
// Frees every tracked block, newest first. 0.
int freeAllTestMem();
int test_memory_count();

}  // namespace vrx
