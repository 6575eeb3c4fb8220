/*
 * Turns four path macros, which the build must define for this one source, into functions callable
 * at run time.
 */
#include "support/build_paths.h"

namespace lumora::testing {

std::filesystem::path source_dir() {
    return LUMORA_TEST_SOURCE_DIR;
}

std::filesystem::path binary_dir() {
    return LUMORA_TEST_BINARY_DIR;
}

std::filesystem::path cli_program() {
    return LUMORA_TEST_CLI;
}

std::filesystem::path devserver_program() {
    return LUMORA_TEST_DEVSERVER;
}

}  // namespace lumora::testing
