// The heap's allocator over one block of memory: first fit, blocks merged
// with free neighbours as they are found. Kept apart from where the block
// comes from so that it can be tested on the host.
#ifndef PICDL_DOS_HEAP_H
#define PICDL_DOS_HEAP_H

#include <stddef.h>

namespace dosrt {

void HeapInit(void* base, size_t size);
void* HeapAlloc(size_t size);      // null when no free block is large enough
void* HeapResize(void* block, size_t size);  // as realloc
void HeapFree(void* block);

}  // namespace dosrt

#endif
