// Speed limit benchmark: whole upload runs against the local service, which receives as fast as
// it can, each under UPLOAD_SPEED_LIMIT; reports the rate each run achieved (the photo bytes the
// service stored over the run's wall time, preparation and answers included) against the target:
//   achieved rate within 10 % of the limit
//
//   upload_speed_cap_bench [--seconds S] [--workers N] [--photo-kb K] [LIMIT-MB/s ...]
// Defaults: 8 s of photos at each limit, 3 workers, photos of 512 KB, limits 1 2 5.
//   upload_speed_cap_bench --slow-link KB-per-second
// instead prints the status line of a run of 40 photos over a link that slow (the service caps
// what it receives), about every 5 s over the run's first minute, then cancels it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/net/service.h"
#include "core/upload/progress_lines.h"
#include "core/upload/upload_folder.h"
#include "support/devserver_fixture.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace lumora;

// Binary megabytes: the same unit turns a limit into a photo count and the stored bytes back into
// a rate, so the two compare directly.
constexpr double MB = 1048576.0;

// Sums the regular files at every depth below the folder. A folder that does not exist yet sets
// the error code and leaves nothing to iterate, so it counts as 0 bytes.
long long stored_bytes(const fs::path& folder) {
    long long bytes = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file(error)) bytes += static_cast<long long>(entry.file_size(error));
    }
    return bytes;
}

// Runs one upload against a service capped at the given rate and prints status lines from the
// progress callback. The 40 photos hold at least 75 KB each, 3000 KB in all, so a link below 50
// KB/s is still busy when the minute is over.
int slow_link(double kilobytes_per_second) {
    testing::DevServerOptions options;
    options.bandwidth_bytes_per_second = static_cast<std::uint64_t>(kilobytes_per_second * 1024);
    testing::DevServer server(options);
    testing::TempFolder folder("lumora-slow-link-bench");
    for (int i = 0; i < 40; ++i) {
        testing::write_file(folder / ("SLOW_" + std::to_string(i) + ".jpg"),
                            testing::make_noise_jpeg_of_at_least(75 * 1024));
    }
    const Json validation = {{"event_name", "Bench"},
                             {"photographer_name", "Bench"},
                             {"photo_quality", "original"},
                             {"uploaded_filenames", Json::array()}};
    UploadRunRequest request;
    request.assignment = read_assignment(validation, "12345678", "ph@example.com");
    request.settings = server.settings();
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double next_print = 0;
    // The first record that shows a status line prints at once. The due time then moves on by a
    // fixed 5 s, not from the moment of printing, so small delays do not add up. After a long
    // silence it catches up: a first line at 12 s sets the due time to 5, and the next two records
    // print as well before it passes 12.
    request.progress = [&](const ProgressRecord& record) {
        if (!shows_status_line(record.figures) || seconds() < next_print) return;
        next_print += 5;
        std::printf("%5.1f s  %s\n", seconds(), format_status_line(record.figures).c_str());
        // Without the flush, a piped or redirected output would hold the lines back in its buffer.
        std::fflush(stdout);
    };
    // Turns true once 60 s have passed and stays so, whenever the run asks.
    request.cancel_check = [&seconds] { return seconds() > 60; };
    upload_folder(folder.path(), request);
    // This mode measures against no target, so a cancelled run and a finished one both exit with
    // 0.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Accepted only as the sole option with its value; the loop below does not know it.
    if (argc == 3 && std::string(argv[1]) == "--slow-link") return slow_link(std::stod(argv[2]));
    double seconds = 8;
    long long workers = 3;
    long long photo_kb = 512;
    std::vector<double> limits;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc) {
            seconds = std::stod(argv[++i]);
        } else if (argument == "--workers" && i + 1 < argc) {
            workers = std::stoll(argv[++i]);
        } else if (argument == "--photo-kb" && i + 1 < argc) {
            photo_kb = std::stoll(argv[++i]);
        } else {
            // Whatever is not an option followed by its value is read as a limit in MB/s, so
            // several can be given and run in that order.
            limits.push_back(std::stod(argument));
        }
    }
    if (limits.empty()) limits = {1, 2, 5};

    testing::DevServer server;
    const Json validation = {{"event_name", "Bench"},
                             {"photographer_name", "Bench"},
                             {"photo_quality", "original"},
                             {"uploaded_filenames", Json::array()}};
    // Made once and written under many names. The size is only a lower bound, so the photo count
    // below uses the real one.
    const std::string photo = testing::make_noise_jpeg_of_at_least(photo_kb * 1024);
    std::printf("limit MB/s  photos  MB sent  wall s  achieved MB/s  off by\n");
    bool all_within = true;
    for (const double limit : limits) {
        testing::TempFolder folder("lumora-speed-cap-bench");
        // Enough photos to last the wanted seconds at the limit, rounded up. At 2 MB/s for 8 s
        // with photos of exactly 512 KB that is 16 MB, or 32 photos.
        const auto count = static_cast<long long>(
            std::ceil(limit * MB * seconds / static_cast<double>(photo.size())));
        // One service takes the photos of all limits in the same folder, so the limit goes into
        // the file names: 1 gives L100 and 2.5 gives L250.
        const std::string card = "L" + std::to_string(static_cast<long long>(limit * 100));
        for (long long i = 0; i < count; ++i) {
            testing::write_file(folder / (card + "_" + std::to_string(i) + ".jpg"), photo);
        }
        UploadRunRequest request;
        request.assignment = read_assignment(validation, "12345678", "ph@example.com");
        request.cancel_check = [] { return false; };
        request.settings = server.settings();
        request.settings.upload_workers = workers;
        request.settings.upload_speed_limit_mb = limit;

        // The code and the address must match those given to read_assignment above, as they name
        // the folder that is measured.
        const fs::path stored = server.data_dir() / "12345678" / "ph@example.com";
        // Photos of the earlier limits are still counted here, so only the growth over this run is
        // its own. Taken before the clock starts, to keep the folder walk out of the wall time.
        const long long before = stored_bytes(stored);
        const auto start = std::chrono::steady_clock::now();
        const UploadSummary summary = upload_folder(folder.path(), request);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long long sent = stored_bytes(stored) - before;
        const double achieved = static_cast<double>(sent) / wall / MB;
        // Signed, so a run that is too slow shows as negative: 1.9 MB/s at a limit of 2 is -5.0 %.
        const double off = (achieved - limit) / limit * 100;
        // Too slow misses the target just as too fast does, and so does a run that did not upload
        // its full count. One miss settles the exit status, but the remaining limits still run.
        all_within = all_within && std::abs(off) <= 10 && summary.uploaded == count;
        std::printf("%10.2f  %6lld  %7.1f  %6.2f  %13.3f  %+5.1f %%\n", limit, summary.uploaded,
                    static_cast<double>(sent) / MB, wall, achieved, off);
    }
    std::printf("target: within 10 %% of each limit: %s\n", all_within ? "met" : "NOT met");
    return all_within ? 0 : 1;
}
