// One data transfer into a file: packet heads, payloads and checksums from
// arbitrary camera bytes, for a total taken from the input's first bytes.
#include "camera/camera.h"
#include "tests/fuzz/fuzz_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Up to 256 KB: room for several packets of the largest size.
    int32_t total = static_cast<int32_t>(fuzz::Take(data, size, 3) % (1u << 18)) + 1;
    fuzz::RunAgainstCamera(data, size, [total] { ReceiveToFile("pic00001.jpg", 0, total); });
    return 0;
}
