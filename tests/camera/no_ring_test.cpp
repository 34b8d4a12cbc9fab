// A heap with no second ring to give: a malloc that fails for the ring's
// size; this file is its own program so that the replacement touches no
// other test.
#include <cstddef>
#include <cstdlib>

#include "camera/camera.h"
#include "tests/support/link_fixture.h"
#include "profiles/profile.h"

extern "C" void* __libc_malloc(size_t size);

namespace {
size_t refusedSize = 0;
}

extern "C" void* malloc(size_t size) {
    if (size != 0 && size == refusedSize) return nullptr;
    return __libc_malloc(size);
}

namespace linktest {
namespace {

using NoRing = LinkTest;

// The link change sets the port again with a ring of the same size: it
// keeps the ring it has (the DOS program's segment has room for one), so a
// heap that could not give a second ring does not end the run.
TEST_F(NoRing, ALinkChangeNeedsNoSecondRing) {
    refusedSize = 16384;
    auto end = Ends([] { InitCamedia(0, 3); });
    refusedSize = 0;
    EXPECT_FALSE(end);
    EXPECT_EQ(out(), "SetCamediaSpeed calling\nCamedia Speed set!\nDone\n");
    EXPECT_TRUE(portOpen());
}

}  // namespace
}  // namespace linktest
