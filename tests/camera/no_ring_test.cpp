// A port that cannot take the fast setting. The ring of the new setting is
// refused by a malloc that fails for that one size; this file is its own
// program so that the replacement touches no other test.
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

TEST_F(NoRing, ALinkChangeThePortCannotFollowEndsTheRun) {
    refusedSize = 16384;
    auto end = Ends([] { InitCamedia(0, 3); });
    refusedSize = 0;
    if constexpr (Profile.FastPortConfig == 0) {
        // The port is never set again, so nothing can fail.
        EXPECT_FALSE(end);
        EXPECT_EQ(out(), "SetCamediaSpeed calling\nCamedia Speed set!\nDone\n");
    } else {
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, 1);
        EXPECT_EQ(out(), "SetCamediaSpeed calling\n");
        EXPECT_EQ(err(), "Cannot Initialize Camedia \nAbort\n");
        EXPECT_FALSE(portOpen());
    }
}

}  // namespace
}  // namespace linktest
