// Listing memory: what a folder run holds for its listing before the first photo goes, per file.
// Makes a tree of N photo files (camera-like names, 500 to a card folder; the bytes play no
// part), then runs upload_folder against the local service and, at the moment the run starts
// sending, takes the process's peak memory since just before the listing. The run is then
// cancelled. Target: at most 0.5 KiB per file (100,000 files within 100 MB).
//
//   upload_listing_memory_bench [--files N]...   (default: 1000 10000 100000)
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/common/large_blocks.h"
#include "core/upload/upload_folder.h"
#include "process_memory.h"
#include "support/devserver_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace lumora;

using bench::reset_peak_rss;
using bench::status_kb;

void make_tree(const fs::path& root, long long files) {
    for (long long i = 0; i < files; ++i) {
        const fs::path card = root / "DCIM" / ("1" + std::to_string(i / 500) + "CANON");
        if (i % 500 == 0) fs::create_directories(card);
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%06lld.JPG", i);
        std::ofstream(card / name, std::ios::binary) << "\xff\xd8\xff";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long long> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--files" && i + 1 < argc) {
            counts.push_back(std::stoll(argv[++i]));
        } else {
            std::cerr << "usage: upload_listing_memory_bench [--files N]...\n";
            return 2;
        }
    }
    if (counts.empty()) counts = {1000, 10000, 100000};
    hand_large_blocks_back();  // as the programs do at start-up

    testing::DevServer server;
    const Json validation = {{"event_name", "Bench"},
                             {"photographer_name", "Bench"},
                             {"photo_quality", "2mb"},
                             {"uploaded_filenames", Json::array()}};
    bool all_met = true;
    for (const long long files : counts) {
        const fs::path root =
            fs::temp_directory_path() / ("lumora-listing-" + std::to_string(files));
        fs::remove_all(root);
        make_tree(root, files);

        std::atomic<bool> started{false};
        long long peak_at_start_kb = -1;
        UploadRunRequest request;
        request.assignment = read_assignment(validation, "12345678", "ph@example.com");
        request.settings = server.settings();
        request.settings.upload_workers = 2;
        request.cancel_check = [&] { return started.load(); };
        request.progress = [&](const ProgressRecord& record) {
            if (is_event<progress::Starting>(record.event) && !started) {
                peak_at_start_kb = status_kb("VmHWM:");
                started = true;
            }
        };
        reset_peak_rss();
        const long long before_kb = status_kb("VmRSS:");
        const UploadSummary summary = upload_folder(root, request);
        const double per_file =
            static_cast<double>(peak_at_start_kb - before_kb) * 1024.0 / static_cast<double>(files);
        const bool met = per_file <= 512.0;
        all_met = all_met && met;
        std::printf(
            "%7lld files: peak %6.1f MiB before the first photo goes, %6.1f MiB more than before "
            "the listing, %6.0f bytes per file (target <= 512): %s  [%lld listed]\n",
            files, static_cast<double>(peak_at_start_kb) / 1024.0,
            static_cast<double>(peak_at_start_kb - before_kb) / 1024.0, per_file,
            met ? "met" : "NOT met", summary.total_files);
        fs::remove_all(root);
    }
    return all_met ? 0 : 1;
}
