// The libFuzzer entry points: the harness is set up once, then every input
// libFuzzer makes is played as a series of games.

#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::play_input(data, size);
    return 0;
}
