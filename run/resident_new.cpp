// The heap's allocations through operator new keep to a ResidentCeiling as the large blocks
// do (run/resident_ceiling.h): a level's tables are vectors of many megabytes, which grow
// the resident memory as much as the large blocks do. Allocations below largeBlockBytes are
// not checked: a read of /proc each time would cost more than they do. Linked into each
// program apart from the run library, so that tests may replace operator new with their
// own; the sanitizers keep their own allocator.

#include <cstdlib>
#include <new>

#include "run/large_block_allocator.h"
#include "run/resident_ceiling.h"
#include "run/sanitizers.h"

#if !VORREL_SANITIZED
void* operator new(std::size_t bytes) {
  if (bytes >= largeBlockBytes) requireResidentRoom(bytes);
  for (;;) {
    if (void* block = std::malloc(bytes != 0 ? bytes : 1)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* operator new[](std::size_t bytes) { return ::operator new(bytes); }
#endif
