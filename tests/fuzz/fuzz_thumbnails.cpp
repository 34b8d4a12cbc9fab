// The whole thumbnail run, page count to the last thumbnail, fed by
// arbitrary camera bytes.
#include "camera/camera.h"
#include "tests/fuzz/fuzz_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunAgainstCamera(data, size, [] { GetAllThumbnails(0, 3); });
    return 0;
}
