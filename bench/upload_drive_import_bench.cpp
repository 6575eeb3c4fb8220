// Drive import benchmark: a Drive folder of generated photos imported through the local service,
// which caps what it receives (uploads) and what it sends (Drive files and answers) apart, as a
// real link does. Three runs of the same photos, each to an event of its own:
//   plain      the photos uploaded from a folder on this computer (the bound to meet)
//   two stages every photo downloaded first (four at a time), then the folder uploaded
//   import     the Drive import, whose uploads start as soon as the first photo has landed
// Reports each wall time, the import's over the plain upload's (target: at most 1.15), and the
// most bytes the download folder held at once (target: at most the downloads' room of bytes).
//
//   upload_drive_import_bench [--photos N] [--up MB-per-second] [--down MB-per-second]
//                             [--workers N] [--side PIXELS]
// Photos are noise JPEGs of side x 3/4 side pixels (about 0.6 MB at the default 800), small
// enough to go as they are, so the runs measure the network and not the fitting.
#include <vips/vips8>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/common/large_blocks.h"
#include "core/net/service.h"
#include "core/photo/image_files.h"
#include "core/upload/drive_download.h"
#include "core/upload/drive_downloads.h"
#include "core/upload/drive_import.h"
#include "core/upload/temp_folder.h"
#include "core/upload/upload_folder.h"
#include "support/devserver_fixture.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace lumora;

constexpr double MB = 1048576.0;
constexpr const char* EMAIL = "ph@example.com";
// Three events whose sizes all send these photos as they are; each run has its own.
constexpr const char* PLAIN_EVENT = "12345678";
constexpr const char* STAGES_EVENT = "33333333";
constexpr const char* IMPORT_EVENT = "11111111";

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long long make_photos(const fs::path& folder, int count, int side) {
    fs::create_directories(folder);
    long long bytes = 0;
    for (int i = 0; i < count; ++i) {
        // Three noisy bands, each photo its own, compress about as poorly as a real photo.
        const auto band = [&](double sigma) {
            return vips::VImage::gaussnoise(side, side * 3 / 4,
                                            vips::VImage::option()->set("sigma", sigma))
                .cast(VIPS_FORMAT_UCHAR);
        };
        const vips::VImage rgb =
            band(30.0 + i % 7)
                .bandjoin(band(35.0))
                .bandjoin(band(40.0))
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        const fs::path file = folder / ("IMG_" + std::to_string(1000 + i) + ".jpg");
        rgb.jpegsave(file.c_str(), vips::VImage::option()->set("Q", 80));
        bytes += static_cast<long long>(fs::file_size(file));
    }
    return bytes;
}

UploadRunRequest request_for(const Settings& settings, const char* event) {
    UploadRunRequest request;
    request.assignment = validate_upload(settings, event, EMAIL);
    request.settings = settings;
    request.cancel_check = [] { return false; };
    return request;
}

// Bytes of the files below the folder now (the download folder while an import runs).
std::uintmax_t bytes_below(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored)) bytes += it->file_size(ignored);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    int photos = 200;
    double up = 3;
    double down = 9;
    long long workers = 0;
    int side = 800;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--photos") photos = std::stoi(argv[i + 1]);
        if (flag == "--up") up = std::stod(argv[i + 1]);
        if (flag == "--down") down = std::stod(argv[i + 1]);
        if (flag == "--workers") workers = std::stoll(argv[i + 1]);
        if (flag == "--side") side = std::stoi(argv[i + 1]);
    }
    if (VIPS_INIT(argv[0])) return 1;
    hand_large_blocks_back();

    testing::TempFolder drive_root("lumora-bench-drive");
    const long long bytes = make_photos(drive_root.path() / "Event", photos, side);

    testing::DevServerOptions options;
    options.drive_root = drive_root.path();
    options.bandwidth_bytes_per_second = static_cast<std::uint64_t>(up * MB);
    options.download_bandwidth_bytes_per_second = static_cast<std::uint64_t>(down * MB);
    testing::DevServer server(options);
    Settings settings = server.settings();
    if (workers > 0) settings.upload_workers = workers;

    // Plain: the same photos from a folder on this computer.
    auto start = std::chrono::steady_clock::now();
    const UploadSummary plain =
        upload_folder(drive_root.path() / "Event", request_for(settings, PLAIN_EVENT));
    const double plain_wall = seconds_since(start);

    // Two stages: every download first, then the folder.
    const std::vector<DriveRecord> records =
        scan_drive_folder(settings, STAGES_EVENT, EMAIL,
                          "https://drive.google.com/drive/folders/Event")
            .images;
    start = std::chrono::steady_clock::now();
    double stages_wall = 0;
    long long stages_uploaded = 0;
    {
        const UploadRunRequest request = request_for(settings, STAGES_EVENT);
        TemporaryFolder folder("lumo-bench-stages-");
        std::vector<std::thread> threads;
        std::mutex mutex;
        std::size_t next = 0;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (;;) {
                    std::size_t at = 0;
                    {
                        std::lock_guard lock(mutex);
                        if (next >= records.size()) return;
                        at = next++;
                    }
                    download_one_drive_file(records[at], folder.path(), request);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        stages_uploaded = upload_folder(folder.path(), request).uploaded;
        stages_wall = seconds_since(start);
    }

    // The import, its uploads overlapping its downloads.
    UploadRunRequest request = request_for(settings, IMPORT_EVENT);
    std::mutex mutex;
    fs::path download_folder;
    std::uintmax_t most_bytes = 0;
    request.temporary_folder = [&](const fs::path& folder, bool exists) {
        std::lock_guard lock(mutex);
        if (exists) download_folder = folder;
    };
    request.progress = [&](const ProgressRecord&) {
        std::lock_guard lock(mutex);
        if (!download_folder.empty()) {
            most_bytes = std::max(most_bytes, bytes_below(download_folder));
        }
    };
    start = std::chrono::steady_clock::now();
    const UploadSummary imported = upload_drive_images(records, "Event", request);
    const double import_wall = seconds_since(start);

    const std::uint64_t room = DownloadLimits{}.ahead_bytes;
    const double up_bound = static_cast<double>(bytes) / (up * MB);
    const double down_bound = static_cast<double>(bytes) / (down * MB);
    std::printf(
        "%d photos, %.1f MB; up %.1f MB/s (bound %.1f s), down %.1f MB/s (bound %.1f s), "
        "room %.0f MB\n",
        photos, static_cast<double>(bytes) / MB, up, up_bound, down, down_bound,
        static_cast<double>(room) / MB);
    std::printf("plain upload   %6.2f s  (%lld uploaded)\n", plain_wall, plain.uploaded);
    std::printf("two stages     %6.2f s  (%lld uploaded)  %.2f x plain; folder held %d files\n",
                stages_wall, stages_uploaded, stages_wall / plain_wall, photos);
    std::printf(
        "import         %6.2f s  (%lld uploaded)  %.2f x plain (target <= 1.15); "
        "folder held at most %.1f MB (target <= %.0f)\n",
        import_wall, imported.uploaded, import_wall / plain_wall,
        static_cast<double>(most_bytes) / MB, static_cast<double>(room) / MB);
    vips_shutdown();
    return 0;
}
