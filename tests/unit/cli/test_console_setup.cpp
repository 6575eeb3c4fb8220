/*
 * Checks what console output looks like once standard output has been redirected to a file: no
 * terminal, no status line, and UTF-8 text that arrives unchanged. A scope guard swaps descriptor
 * 1 for the file, and the test sets up and writes to the console while that guard lives. The file
 * is read back only after the guard has flushed and restored the old output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <fcntl.h>

#include "cli/console.h"
#include "cli/console_setup.h"
#include "support/temp_folder.h"

namespace lumora::cli {
namespace {

namespace fs = std::filesystem;

// Points standard output at a file for the scope, the way a shell's "> file" does.
class StdoutToFile {
  public:
    explicit StdoutToFile(const fs::path& file) {
        // Text still buffered belongs to the old output; flushed after the switch, it would land
        // in the file.
        std::fflush(stdout);
#if defined(_WIN32)
        saved_ = ::_dup(1);
        const int target = ::_wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC, 0644);
        ::_dup2(target, 1);
        ::_close(target);
        ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(1)));
#else
        saved_ = ::dup(1);
        const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(target, 1);
        ::close(target);
#endif
    }
    ~StdoutToFile() {
        // The buffered line has to leave while descriptor 1 still means the file, or it would go
        // to the restored output instead.
        std::fflush(stdout);
#if defined(_WIN32)
        ::_dup2(saved_, 1);
        ::_close(saved_);
        ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(1)));
#else
        ::dup2(saved_, 1);
        ::close(saved_);
#endif
    }

  private:
    int saved_ = -1;
};

TEST(ConsoleSetup, RedirectedOutputGetsPlainUtf8Lines) {
    testing::TempFolder folder;
    const fs::path file = folder / "out.txt";
    const std::string line =
        "[1/2] OK \u2014 \u7d50\u5a5a\u5f0f.jpg (\u2264 2 MB \u00b7 1 uploaded)";
    ConsoleSetup setup;
    {
        StdoutToFile redirect(file);
        // Runs after the redirect, so that it meets the file and not the test runner's own output.
        setup = set_up_console();
        Console console;
        console.out(line);
    }
    EXPECT_FALSE(setup.terminal);
    EXPECT_FALSE(setup.status_line) << "escape sequences would land in the file";
#if defined(_WIN32)
    const std::string line_end = "\r\n";  // the C library's text mode
#else
    const std::string line_end = "\n";
#endif
    // The bytes arrive as UTF-8, untouched by any code page.
    EXPECT_EQ(testing::read_file(file), line + line_end);
}

}  // namespace
}  // namespace lumora::cli
