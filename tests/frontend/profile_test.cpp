// The build picked this program's profile; its values agree with one
// another and with the program's name (profiles/profile.h checks that in
// every build). Compiled once per program, with nothing to run: the values
// themselves show in what the programs do (the step pause in
// tests/camera/pacing_test.cpp, the link change in speed_test.cpp, the usage
// line in tests/frontend/command_line_test.cpp).
#include "profiles/profile.h"

namespace {

constexpr bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}
static_assert(SameText(Profile.name, PICDL_PROGRAM), "the build picked another program's profile");

}  // namespace
