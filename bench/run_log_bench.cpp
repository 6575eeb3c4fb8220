// Run log benchmark: what writing a run's lines to its log costs, each line flushed to the file
// as it comes. Writes the lines of a run of many photos (a "[n/N] OK — name (…)" line each) and
// reports the time per line and for the whole run, against the target:
//   under 1 % of the run's photos' own time (a photo takes 50 ms or more to prepare and send).
//
//   run_log_bench [photos] [folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/upload/run_log.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const long photos = argc > 1 ? std::atol(argv[1]) : 20000;
    const fs::path folder =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "lumora-run-log-bench";
    const auto started = std::chrono::steady_clock::now();
    fs::path file;
    {
        lumora::RunLog log(folder);
        file = log.file();
        for (long i = 1; i <= photos; ++i) {
            log.line("[" + std::to_string(i) + "/" + std::to_string(photos) + "] OK — day1/DSC_" +
                     std::to_string(i) + ".jpg (" + std::to_string(i) +
                     " uploaded, 0 failed, 0 skipped)");
        }
        log.report({"Upload summary", "  Uploaded: " + std::to_string(photos)});
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double per_line_us = seconds * 1e6 / static_cast<double>(photos);
    std::printf("%ld lines in %.3f s: %.2f us per line, %.1f MB written to %s\n", photos, seconds,
                per_line_us, static_cast<double>(fs::file_size(file)) / 1048576.0,
                file.string().c_str());
    std::printf("share of a 50 ms photo: %.4f %% (target below 1 %%)\n",
                per_line_us / 50000.0 * 100.0);
    fs::remove(file);
    return per_line_us < 500.0 ? 0 : 1;
}
