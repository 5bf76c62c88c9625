// libFuzzer entry point; QUADRATA_FUZZ_FUNCTION names the loader target to run.
#include "LoaderFuzzTargets.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!quadrata::fuzz::QUADRATA_FUZZ_FUNCTION(data, size))
        std::abort();
    return 0;
}
