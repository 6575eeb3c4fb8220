// Drive import against a plain upload, over the photo corpus (real originals of every size, from
// small JPEGs to large PNG, TIFF and HEIC files): the same photos uploaded once from a folder on
// this computer and once imported from the local service's emulated Drive, which caps what it
// receives (uploads) and what it sends (Drive files) apart, the downloads at a multiple of the
// upload speed. Each run is a process of its own (this program again), so that each peak memory
// is its own. Reports each run's wall time and peak resident size and the import's over the plain
// upload's (targets: at most 1.15x the time, 1.2x the memory).
//
//   upload_drive_corpus_bench [corpus-folder] [--up MB-per-second] [--down-factor F]
//                             [--quality 2mb|original|...] [--rounds N] [--workers N]
// The corpus comes from bench/make_photo_corpus.sh (default folder: see corpus_path.h).
#include <vips/vips8>
#include "corpus_path.h"
#include "process_memory.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/large_blocks.h"
#include "core/net/service.h"
#include "core/upload/drive_import.h"
#include "core/upload/progress_lines.h"
#include "core/upload/upload_folder.h"
#include "support/devserver_fixture.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace lumora;

constexpr double MB = 1048576.0;
constexpr const char* EMAIL = "ph@example.com";

struct Options {
    fs::path corpus = default_corpus_photos();
    double up = 4;
    double down_factor = 3;
    std::string quality = "2mb";
    int rounds = 3;
    long long workers = 0;
    std::string run;  // "plain" or "import": this process is one run
};

struct Outcome {
    double wall = 0;
    double peak_mib = 0;
    long long uploaded = 0;
};

const char* event_for(const std::string& quality) {
    if (quality == "original") return "11111111";
    if (quality == "1mb") return "22222222";
    if (quality == "3mb") return "33333333";
    return "12345678";
}

// The corpus as a Drive folder: its photos linked (or copied) into `folder`.
void link_corpus(const fs::path& corpus, const fs::path& folder) {
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
        std::error_code error;
        fs::create_hard_link(entry.path(), folder / entry.path().filename(), error);
        if (error) fs::copy_file(entry.path(), folder / entry.path().filename());
    }
}

// One run in this process; prints "RESULT wall peak-KiB uploaded".
int run_once(const Options& options) {
    if (VIPS_INIT("upload_drive_corpus_bench")) return 1;
    hand_large_blocks_back();
    testing::TempFolder drive_root("lumora-bench-drive-corpus");
    link_corpus(options.corpus, drive_root.path() / "Event");

    testing::DevServerOptions server_options;
    server_options.drive_root = drive_root.path();
    server_options.bandwidth_bytes_per_second = static_cast<std::uint64_t>(options.up * MB);
    server_options.download_bandwidth_bytes_per_second =
        static_cast<std::uint64_t>(options.up * options.down_factor * MB);
    testing::DevServer server(server_options);
    Settings settings = server.settings();
    if (options.workers > 0) settings.upload_workers = options.workers;

    const char* event = event_for(options.quality);
    UploadRunRequest request;
    request.assignment = validate_upload(settings, event, EMAIL);
    request.settings = settings;
    request.cancel_check = [] { return false; };
    const auto start = std::chrono::steady_clock::now();
    if (std::getenv("LUMORA_BENCH_TRACE")) {
        // Each progress line with its time, to see where a run waits.
        request.progress = progress_lines_to([&start](const std::string& line) {
            std::fprintf(
                stderr, "%7.2f %s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                line.c_str());
        });
    }

    std::vector<DriveRecord> records;
    if (options.run == "import") {
        records = scan_drive_folder(settings, event, EMAIL,
                                    "https://drive.google.com/drive/folders/Event")
                      .images;
    }
    bench::reset_peak_rss();
    const auto run_start = std::chrono::steady_clock::now();
    const UploadSummary summary = options.run == "import"
                                      ? upload_drive_images(records, "Event", request)
                                      : upload_folder(drive_root.path() / "Event", request);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count();
    std::printf("RESULT %.3f %lld %lld\n", wall, bench::status_kb("VmHWM:"), summary.uploaded);
    vips_shutdown();
    return 0;
}

// Runs this program once more as one run; none when it did not report.
std::optional<Outcome> run_child(const char* self, const Options& options,
                                 const std::string& kind) {
    std::string command = std::string("'") + self + "' '" + options.corpus.string() + "'" +
                          " --run " + kind + " --up " + std::to_string(options.up) +
                          " --down-factor " + std::to_string(options.down_factor) + " --quality " +
                          options.quality + " --workers " + std::to_string(options.workers);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return std::nullopt;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe.get())) {
        Outcome outcome;
        long long peak_kb = 0;
        if (std::sscanf(line.data(), "RESULT %lf %lld %lld", &outcome.wall, &peak_kb,
                        &outcome.uploaded) == 3) {
            outcome.peak_mib = static_cast<double>(peak_kb) / 1024.0;
            return outcome;
        }
    }
    return std::nullopt;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const bool has_value = i + 1 < argc;
        if (flag == "--up" && has_value) {
            options.up = std::stod(argv[++i]);
        } else if (flag == "--down-factor" && has_value) {
            options.down_factor = std::stod(argv[++i]);
        } else if (flag == "--quality" && has_value) {
            options.quality = argv[++i];
        } else if (flag == "--rounds" && has_value) {
            options.rounds = std::stoi(argv[++i]);
        } else if (flag == "--workers" && has_value) {
            options.workers = std::stoll(argv[++i]);
        } else if (flag == "--run" && has_value) {
            options.run = argv[++i];
        } else {
            options.corpus = flag;
        }
    }
    if (!options.run.empty()) return run_once(options);

    long long bytes = 0;
    for (const auto& entry : fs::directory_iterator(options.corpus)) {
        if (entry.is_regular_file()) bytes += static_cast<long long>(entry.file_size());
    }
    std::printf("corpus %s: %.1f MB of originals; up %.1f MB/s, down %.1f MB/s, quality %s\n",
                options.corpus.c_str(), static_cast<double>(bytes) / MB, options.up,
                options.up * options.down_factor, options.quality.c_str());
    std::vector<double> time_ratio;
    std::vector<double> peak_ratio;
    for (int round = 0; round < options.rounds; ++round) {
        const std::optional<Outcome> plain = run_child(argv[0], options, "plain");
        const std::optional<Outcome> import = run_child(argv[0], options, "import");
        if (!plain || !import) {
            std::cerr << "A run did not report.\n";
            return 1;
        }
        time_ratio.push_back(import->wall / plain->wall);
        peak_ratio.push_back(import->peak_mib / plain->peak_mib);
        std::printf(
            "round %d: plain %6.2f s %6.1f MiB (%lld uploaded) | import %6.2f s %6.1f MiB "
            "(%lld uploaded) | %.2fx time, %.2fx memory\n",
            round + 1, plain->wall, plain->peak_mib, plain->uploaded, import->wall,
            import->peak_mib, import->uploaded, time_ratio.back(), peak_ratio.back());
    }
    std::printf("median: %.2fx time (target <= 1.15), %.2fx memory (target <= 1.20)\n",
                median(time_ratio), median(peak_ratio));
    return 0;
}
