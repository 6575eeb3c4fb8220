/*
 * Builds the argument list without the program name, from the wide command line on Windows and
 * from argv elsewhere or when the wide one cannot be split.
 */
#include "cli/command_line.h"

#if defined(_WIN32)
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "core/common/utf16_text.h"
#endif

namespace lumora::cli {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
#if defined(_WIN32)
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide != nullptr) {
        std::vector<std::string> arguments;
        for (int i = 1; i < count; ++i) {
            arguments.push_back(utf8_from_utf16_lossy(reinterpret_cast<const char16_t*>(wide[i])));
        }
        ::LocalFree(wide);
        return arguments;
    }
#endif
    // Needs argc of at least 1; with 0 the range would start past its end.
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace lumora::cli
