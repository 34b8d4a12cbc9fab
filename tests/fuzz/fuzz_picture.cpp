// A whole picture exchange, wake loop to closing frame, fed by arbitrary
// camera bytes.
#include "camera/camera.h"
#include "tests/fuzz/fuzz_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int16_t index = static_cast<int16_t>(fuzz::Take(data, size, 1));
    fuzz::RunAgainstCamera(data, size, [index] { GetAPicture(0, index); });
    return 0;
}
