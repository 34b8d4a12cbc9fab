#include "dos/heap.h"

#include <stdint.h>

namespace dosrt {

namespace {

// Each block starts with its header; the payload follows, 8-aligned. The
// blocks tile the heap from start to end.
struct Header {
    size_t size;  // payload bytes
    size_t used;  // 0 free, 1 in use
};

constexpr size_t kAlign = 8;
constexpr size_t kHeader = (sizeof(Header) + kAlign - 1) / kAlign * kAlign;

uint8_t* heapStart;
uint8_t* heapEnd;

Header* Next(Header* h) { return reinterpret_cast<Header*>(reinterpret_cast<uint8_t*>(h) + kHeader + h->size); }
bool InHeap(Header* h) { return reinterpret_cast<uint8_t*>(h) + kHeader <= heapEnd; }
void* Payload(Header* h) { return reinterpret_cast<uint8_t*>(h) + kHeader; }
Header* HeaderOf(void* block) { return reinterpret_cast<Header*>(static_cast<uint8_t*>(block) - kHeader); }

// Takes in every free block that follows a free block.
void MergeFollowing(Header* h) {
    for (Header* n = Next(h); InHeap(n) && n->used == 0; n = Next(h)) h->size += kHeader + n->size;
}

// Cuts a block down to size, leaving the rest as a free block when it is
// large enough to be one.
void Split(Header* h, size_t size) {
    if (h->size < size + kHeader + kAlign) return;
    Header* rest = reinterpret_cast<Header*>(reinterpret_cast<uint8_t*>(h) + kHeader + size);
    rest->size = h->size - size - kHeader;
    rest->used = 0;
    h->size = size;
}

bool RoundUp(size_t size, size_t* rounded) {
    if (size > SIZE_MAX - kAlign - kHeader) return false;
    *rounded = size == 0 ? kAlign : (size + kAlign - 1) / kAlign * kAlign;
    return true;
}

}  // namespace

void HeapInit(void* base, size_t size) {
    uintptr_t start = (reinterpret_cast<uintptr_t>(base) + kAlign - 1) / kAlign * kAlign;
    uintptr_t end = (reinterpret_cast<uintptr_t>(base) + size) / kAlign * kAlign;
    heapStart = reinterpret_cast<uint8_t*>(start);
    heapEnd = reinterpret_cast<uint8_t*>(end);
    if (end < start + kHeader + kAlign) {
        heapEnd = heapStart;
        return;
    }
    Header* first = reinterpret_cast<Header*>(heapStart);
    first->size = end - start - kHeader;
    first->used = 0;
}

void* HeapAlloc(size_t size) {
    size_t want;
    if (!RoundUp(size, &want)) return nullptr;
    for (Header* h = reinterpret_cast<Header*>(heapStart); InHeap(h); h = Next(h)) {
        if (h->used != 0) continue;
        MergeFollowing(h);
        if (h->size < want) continue;
        Split(h, want);
        h->used = 1;
        return Payload(h);
    }
    return nullptr;
}

void HeapFree(void* block) {
    if (block == nullptr) return;
    Header* h = HeaderOf(block);
    h->used = 0;
    MergeFollowing(h);
}

void* HeapResize(void* block, size_t size) {
    if (block == nullptr) return HeapAlloc(size);
    size_t want;
    if (!RoundUp(size, &want)) return nullptr;
    Header* h = HeaderOf(block);
    MergeFollowing(h);  // free blocks after it are only merged, never given away
    if (h->size >= want) {
        Split(h, want);
        return block;
    }
    void* moved = HeapAlloc(size);
    if (moved == nullptr) return nullptr;
    uint8_t* to = static_cast<uint8_t*>(moved);
    const uint8_t* from = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < h->size; ++i) to[i] = from[i];
    HeapFree(block);
    return moved;
}

}  // namespace dosrt
