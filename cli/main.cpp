// quadrata-cli: straightens photographs from the command line.
#include "CliOptions.h"
#include "CliRunner.h"

#include <iostream>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#ifndef QUADRATA_VERSION
#define QUADRATA_VERSION "0"
#endif

namespace {

// Every fresh page costs a fault, which is dear on a virtual machine, and a
// run allocates and frees file-sized blocks (the encoder's output and its
// copies, its pipe's blocks) over and over. Blocks up to 8 MB come from the
// heap instead of each from a mapping of its own, and up to 64 MB of freed
// memory stays at the heap's top for the next ones instead of going back to
// the system. Pixel buffers are larger and keep their own mappings (with
// huge pages, EditBitmapUtils.cpp), so they go back as soon as they are
// freed and a long batch does not hold more than a photo needs.
void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

} // namespace

int main(int argc, char** argv) {
    using namespace quadrata::cli;
    keepFreedMemoryForReuse();
    try {
        const TCliOptions options = ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.Help) {
            std::cout << UsageText();
            return 0;
        }
        if (options.Version) {
            std::cout << "quadrata-cli " << QUADRATA_VERSION << "\n";
            return 0;
        }
        return RunCli(options, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
    } catch (const UsageError& e) {
        std::cerr << "quadrata-cli: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "quadrata-cli: " << e.what() << "\n";
        return 1;
    }
}
