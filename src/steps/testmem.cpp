/*
 * Keeps the heap blocks of the test procedures in the step state's test_memory list, so that
 * freeAllTestMem can release what a procedure left behind. testmalloc appends a block and freemem
 * takes one out again, both changing the list inside a CriticalSection. A block must not go to
 * free() directly: its pointer would stay listed and be freed a second time.
 */
#include "steps/testmem.h"

#include <cstdlib>

#include "platform/brk.h"
#include "platform/error.h"
#include "steps/step_state.h"

namespace vrx {

void* testmalloc(std::size_t size)
{
    auto& table = step_state().test_memory;
    if (table.size() >= static_cast<std::size_t>(MAX_TEST_POINTERS)) {
        (void)record_error("testmalloc(): TOO MANY POINTERS REQUESTED, MAX = %d", MAX_TEST_POINTERS);
        return nullptr;
    }
    // A block of 0 bytes is still a block the caller may free.
    void* p = std::malloc(size ? size : 1);
    if (!p) {
        (void)record_error("testmalloc(): MEMORY ALLOCATION FAILURE");
        return nullptr;
    }
    CriticalSection cs;
    table.push_back(p);
    return p;
}

// Null is never in the list, so unlike free() it gives the error.
int freemem(void* p)
{
    auto& table = step_state().test_memory;
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (*it == p) {
            CriticalSection cs;
            std::free(p);
            // base() of a reverse iterator refers to the element after it, hence the step forward
            // to erase the matched block.
            table.erase(std::next(it).base());
            return 0;
        }
    }
    return record_error(" freemem(): POINTER NOT IN ALLOCATION LIST");
}

int freeAllTestMem()
{
    CriticalSection cs;
    auto& table = step_state().test_memory;
    while (!table.empty()) {
        std::free(table.back());
        table.pop_back();
    }
    return 0;
}

int test_memory_count() { return static_cast<int>(step_state().test_memory.size()); }

}  // namespace vrx
