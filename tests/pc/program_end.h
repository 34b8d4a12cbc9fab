// How a call into the machine ended the program, in test mode.
#ifndef PICDL_TESTS_PC_PROGRAM_END_H
#define PICDL_TESTS_PC_PROGRAM_END_H

#include <gtest/gtest.h>

#include <functional>

#include "pc/machine.h"

namespace pc {

// The end the call came to; a failure, and status -1, if it returned.
inline ProgramEnd EndOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ProgramEnd& end) {
        return end;
    }
    ADD_FAILURE() << "the program did not end";
    return {-1, false};
}

}  // namespace pc

#endif
