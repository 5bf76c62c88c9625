// libFuzzer entry point; QUADRATA_FUZZ_FUNCTION names the target to run.
#include "ExifFuzzTargets.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!quadrata::fuzz::QUADRATA_FUZZ_FUNCTION(data, size))
        std::abort();
    return 0;
}
