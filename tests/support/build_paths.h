#pragma once

// Where this build's sources and programs are. The paths are compiled into one support file
// only, so every other test file compiles the same in every build folder (and the compiler
// cache can share it).

#include <filesystem>

namespace lumora::testing {

std::filesystem::path source_dir();
std::filesystem::path binary_dir();
std::filesystem::path cli_program();
std::filesystem::path devserver_program();

}  // namespace lumora::testing
