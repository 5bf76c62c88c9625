// quadrata-cli: straightens photographs from the command line.
#include "CliOptions.h"
#include "CliRunner.h"

#include <iostream>

#include <unistd.h>

#ifndef QUADRATA_VERSION
#define QUADRATA_VERSION "0"
#endif

int main(int argc, char** argv) {
    using namespace quadrata::cli;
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
