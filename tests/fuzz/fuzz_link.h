// What every fuzz target shares: a fresh stand-in PC in test mode per input,
// with a scripted far end that plays the input as the camera's bytes, the
// port opened as a run opens it, and a bounded end for reads that wait for
// good.
#ifndef PICDL_TESTS_FUZZ_FUZZ_LINK_H
#define PICDL_TESTS_FUZZ_FUZZ_LINK_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace fuzz {

// Plays data as the camera's side of the line and runs body with the port
// open. The input is a row of chunks, each a length byte and that many
// bytes; the first chunk is sent at once, each later one after the next
// byte the program writes. A while after the last camera byte, once the
// input is spent (or the program wrote nothing for that long before),
// Ctrl-C is raised, so a wait that never ends by itself ends too.
// The port is closed however body ends, and files body wrote are removed.
void RunAgainstCamera(const uint8_t* data, size_t size, const std::function<void()>& body);

// Takes a little-endian value of n bytes from the front of the input.
uint32_t Take(const uint8_t*& data, size_t& size, int n);

}  // namespace fuzz

#endif
