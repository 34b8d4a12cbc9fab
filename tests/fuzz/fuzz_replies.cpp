// The small reads: packet heads, the fixed replies and the page count, fed
// by arbitrary camera bytes.
#include "camera/camera.h"
#include "tests/fuzz/fuzz_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunAgainstCamera(data, size, [] {
        ReadPacketHead(0);
        ReadWithTimeout(0, 10);
        ReadWithTimeout(0, 1);
        ReadPacketHead(0);
        GetNumberOfPages(0, 3);
    });
    return 0;
}
