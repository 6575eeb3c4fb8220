// Upload run benchmark: a folder of real photographs sent to the local service, which caps the
// bandwidth of what it receives (the uploads). Reports, from one run, the wall time, the
// network bound (bytes sent / bandwidth), the CPU bound (the photos' preparation CPU time / 2
// cores) and the peak memory, against the targets:
//   wall time <= 1.10 x max(network bound, CPU bound)
//   peak memory <= W x (3 x largest photo + its decoded size) + 64 MB
//
//   upload_folder_bench [corpus-folder] [--bandwidth MB-per-second] [--quality 2mb] [--workers N]
//                       [--outage SECONDS] [--round-trip MS]
// --bandwidth 0 leaves the bandwidth unlimited (there is no network bound then); the photos per
// second and the run's CPU per photo show the cost of each photo beside its bytes.
// --outage stops the service for that long once half the photos are stored, then starts it
// again; the report then says how often each photo was stored (every one exactly once is right).
// --lost-answers FRACTION makes the service store that share of the photos and then drop the
// connection instead of answering (a link lost after the photo's last byte); the report then says
// how often each photo was stored.
// --round-trip puts a relay between the run and the service that holds every chunk for half that
// in each direction (and a new connection for a whole round trip), as a real network does; the
// report then says how many connections the run opened and when the first photo bytes went.
// --uplink MB-per-second (with --round-trip) caps the photos' way at the relay instead of at the
// service, with no more held there than such a link holds: the run feels the link's pace, as on a
// real network, rather than handing its bodies to the relay at once. The bound is then the
// uplink's.
// As the program does, the run gets the connection that validated the event, still open.
// --against-curl sends the same prepared photos once more with curl (--parallel, as many
// transfers at once as the run's workers), through the same relay, and sets the two side by side.
// The corpus comes from bench/make_photo_corpus.sh (default folder: see corpus_path.h).
// The preparation CPU time is measured right after the run by preparing every photo once more
// (read, orient, fit), one photo after the other; the run's own process CPU time, which also holds
// TLS and the transfer, is shown beside it.
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <vips/vips8>
#include "corpus_path.h"
#include "process_memory.h"
#include "relay/delay_relay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/common/file_bytes.h"
#include "core/common/large_blocks.h"
#include "core/net/query_connection.h"
#include "core/net/service.h"
#include "core/photo/image_files.h"
#include "core/photo/photo_file.h"
#include "core/photo/photo_fit.h"
#include "core/photo/upload_fit.h"
#include "core/upload/upload_file.h"
#include "core/upload/upload_folder.h"
#include "support/devserver_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace lumora;

constexpr double MB = 1048576.0;
constexpr int CORES = 2;

double clock_seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

using bench::reset_peak_rss;
using bench::status_kb;

// Preparation only (read, orient, fit), one photo after the other: CPU seconds of the whole
// corpus. The process clock, because the image library decodes and encodes on threads of its own.
double preparation_cpu_seconds(const std::vector<fs::path>& files, const std::string& quality) {
    const double start = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (const fs::path& file : files) {
        std::string bytes = read_photo_file(file);
        PhotoBytes oriented = apply_exif_orientation(bytes);
        std::string upright = oriented.take_or(std::move(bytes));
        PhotoBytes fitted = resize_if_needed(upright, *upload_quality(quality));
        (void)fitted;
    }
    return clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - start;
}

// The bytes the service holds for the run: each stored photo once.
long long stored_bytes(const fs::path& folder) {
    long long total = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        total += static_cast<long long>(it->file_size());
    }
    return total;
}

// Stops the service for `seconds` once half the photos are stored, on a thread of its own.
class Outage {
  public:
    Outage(testing::DevServer& server, double seconds, std::size_t photos)
        : thread_([&server, seconds, photos, this] {
              while (server.store_counts().size() < photos / 2) {
                  if (run_over_) return;  // the run ended first: no outage
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
              server.stop();
              std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
              server.restart();
          }) {}
    ~Outage() {
        run_over_ = true;
        thread_.join();
    }
    Outage(const Outage&) = delete;
    Outage& operator=(const Outage&) = delete;

  private:
    std::atomic<bool> run_over_{false};
    std::thread thread_;
};

// Sends the photos as the run prepared them with curl, `parallel` at once, through `base_url`;
// the wall time in seconds.
double curl_upload_seconds(const std::vector<fs::path>& files, const std::string& quality,
                           const std::string& base_url, const fs::path& ca_file, int parallel) {
    const fs::path work =
        fs::temp_directory_path() / ("lumora-bench-curl-" + std::to_string(getpid()));
    fs::create_directories(work);
    UploadContext context;
    context.quality = upload_quality(quality);
    std::ofstream config(work / "curl.config");
    config << "parallel\nparallel-max = " << parallel << "\nsilent\nno-progress-meter\n";
    bool first = true;
    for (const fs::path& file : files) {
        if (!std::exchange(first, false)) config << "next\n";
        const PreparedPhoto photo = prepare_photo(file, context);
        fs::path sent = file;
        std::string type = guess_media_type(file.filename());
        if (!photo.stored_size) {
            sent = work / file.filename();
            std::ofstream(sent, std::ios::binary) << photo.data;
            if (photo.fitted) type = "image/jpeg";
        }
        config << "url = \"" << base_url << UPLOAD_FILE_PATH << "\"\n"
               << "cacert = \"" << ca_file.string() << "\"\n"
               << "form = \"event_code=12345678\"\nform = \"email=ph@example.com\"\n"
               << "form = \"file=@" << sent.string() << ";type=" << type << "\"\n"
               << "output = \"/dev/null\"\nfail\n";
    }
    config.close();
    const std::string command = "curl -K '" + (work / "curl.config").string() + "'";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(work);
    if (status != 0)
        throw std::runtime_error("curl failed: " + std::to_string(WEXITSTATUS(status)));
    return seconds;
}

}  // namespace

constexpr const char* USAGE =
    "usage: upload_folder_bench [corpus-folder] [--bandwidth MB-per-second] [--quality 2mb] "
    "[--workers N] [--outage SECONDS] [--round-trip MS] [--lost-answers FRACTION] "
    "[--against-curl] [--uplink MB-per-second]\n";

int main(int argc, char** argv) {
    fs::path corpus = default_corpus_photos();
    double bandwidth_mb = 4.0;
    std::string quality = "2mb";
    long long workers = 2;
    double outage_seconds = 0;
    long long round_trip_ms = -1;
    double lost_answers = 0;
    bool against_curl = false;
    double uplink_mb = 0;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::cout << USAGE;
                return 0;
            } else if (arg == "--bandwidth" && i + 1 < argc) {
                bandwidth_mb = std::stod(argv[++i]);
            } else if (arg == "--quality" && i + 1 < argc) {
                quality = argv[++i];
            } else if (arg == "--workers" && i + 1 < argc) {
                workers = std::stoll(argv[++i]);
            } else if (arg == "--outage" && i + 1 < argc) {
                outage_seconds = std::stod(argv[++i]);
            } else if (arg == "--lost-answers" && i + 1 < argc) {
                lost_answers = std::stod(argv[++i]);
            } else if (arg == "--uplink" && i + 1 < argc) {
                uplink_mb = std::stod(argv[++i]);
            } else if (arg == "--against-curl") {
                against_curl = true;
            } else if (arg == "--round-trip" && i + 1 < argc) {
                round_trip_ms = std::stoll(argv[++i]);
            } else if (arg.starts_with("-")) {
                throw std::invalid_argument("unknown argument: " + arg);
            } else {
                corpus = arg;
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "upload_folder_bench: " << error.what() << "\n" << USAGE;
        return 2;
    }
    if (VIPS_INIT(argv[0])) return 2;
    hand_large_blocks_back();  // as the programs do at start-up

    const std::vector<fs::path> files = collect_image_files(corpus);
    if (files.empty()) {
        std::cerr << "No photos in " << corpus << "; run bench/make_photo_corpus.sh first.\n";
        return 2;
    }
    long long largest = 0;
    long long largest_decoded = 0;
    long long corpus_bytes = 0;
    for (const fs::path& file : files) {
        const auto size = static_cast<long long>(fs::file_size(file));
        corpus_bytes += size;
        if (size > largest) {
            largest = size;
            vips::VImage header = vips::VImage::new_from_file(file.c_str());
            largest_decoded = static_cast<long long>(header.width()) * header.height() *
                              header.bands() * (header.format() == VIPS_FORMAT_USHORT ? 2 : 1);
        }
    }

    if (uplink_mb > 0 && round_trip_ms < 0) {
        std::cerr << "upload_folder_bench: --uplink needs --round-trip\n" << USAGE;
        return 2;
    }
    // The link's rate is the bound; the service then takes what comes as fast as it comes.
    if (uplink_mb > 0) bandwidth_mb = uplink_mb;
    testing::DevServerOptions options;
    options.bandwidth_bytes_per_second =
        uplink_mb > 0 ? 0 : static_cast<std::uint64_t>(bandwidth_mb * MB);
    testing::DevServer server(options);
    Settings settings = server.settings();
    settings.upload_workers = workers;
    if (lost_answers > 0) {
        server.random_faults(UPLOAD_FILE_PATH, lost_answers, Json::array({{{"then_drop", true}}}),
                             static_cast<unsigned>(std::random_device{}()));
    }
    std::optional<bench::DelayRelay> relay;
    if (round_trip_ms >= 0) {
        const std::string service = server.base_url();
        const auto service_port = std::stoi(service.substr(service.rfind(':') + 1));
        relay.emplace(static_cast<std::uint16_t>(service_port),
                      std::chrono::milliseconds(round_trip_ms),
                      static_cast<std::uint64_t>(uplink_mb * MB));
        settings.api_base_url = "https://127.0.0.1:" + std::to_string(relay->port());
    }

    const Json validation = {{"event_name", "Bench"},
                             {"photographer_name", "Bench"},
                             {"photo_quality", quality},
                             {"uploaded_filenames", Json::array()}};
    UploadRunRequest request;
    request.assignment = read_assignment(validation, "12345678", "ph@example.com");
    request.cancel_check = [] { return false; };
    request.settings = settings;
    // The event is validated first, as the program does, over the connection the run then keeps.
    const auto validation_start = std::chrono::steady_clock::now();
    request.queries = std::make_shared<QueryConnection>(settings);
    if (request.queries->validate("12345678", "ph@example.com").status != 200) {
        std::cerr << "The validation failed.\n";
        return 2;
    }
    const double validation_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - validation_start).count();

    reset_peak_rss();
    const long long rss_before_kb = status_kb("VmRSS:");
    const double cpu_start = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto wall_start = std::chrono::steady_clock::now();
    UploadSummary summary;
    {
        std::optional<Outage> outage;
        if (outage_seconds > 0) outage.emplace(server, outage_seconds, files.size());
        summary = upload_folder(corpus, request);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double run_cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    const long long peak_kb = status_kb("VmHWM:");

    const long long sent_bytes = stored_bytes(server.data_dir() / "12345678" / "ph@example.com");
    const double prep_cpu = preparation_cpu_seconds(files, quality);

    const int used_workers = choose_workers(files, settings);
    const double network_bound =
        bandwidth_mb > 0 ? static_cast<double>(sent_bytes) / (bandwidth_mb * MB) : 0.0;
    const double cpu_bound = prep_cpu / CORES;
    const double larger = std::max(network_bound, cpu_bound);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    const double memory_target_mb =
        used_workers * (3.0 * static_cast<double>(largest) + static_cast<double>(largest_decoded)) /
            MB +
        64.0;
    const double peak_mb = static_cast<double>(peak_kb) / 1024.0;

    std::printf("photos: %zu (%.1f MB on disk, largest %.2f MB, decoded %.1f MB), quality %s\n",
                files.size(), static_cast<double>(corpus_bytes) / MB,
                static_cast<double>(largest) / MB, static_cast<double>(largest_decoded) / MB,
                quality.c_str());
    std::printf("run: %lld uploaded, %lld failed, workers %d, bandwidth %.1f MB/s\n",
                summary.uploaded, summary.failed, used_workers, bandwidth_mb);
    std::printf("wall time:        %8.2f s\n", wall);
    std::printf("network bound:    %8.2f s  (%.1f MB sent)\n", network_bound,
                static_cast<double>(sent_bytes) / MB);
    std::printf(
        "CPU bound:        %8.2f s  (preparation %.2f s CPU / %d cores; run's process "
        "CPU %.2f s)\n",
        cpu_bound, prep_cpu, CORES, run_cpu);
    std::printf("wall / larger bound: %.2f  (target <= 1.10): %s\n", wall / larger,
                wall <= 1.10 * larger ? "met" : "NOT met");
    std::printf("peak memory:      %8.1f MB (RSS before run %.1f MB); target <= %.1f MB: %s\n",
                peak_mb, static_cast<double>(rss_before_kb) / 1024.0, memory_target_mb,
                peak_mb <= memory_target_mb ? "met" : "NOT met");
    std::printf("photos per second: %.1f; run's process CPU per photo: %.2f ms\n",
                static_cast<double>(files.size()) / wall,
                run_cpu * 1000.0 / static_cast<double>(files.size()));
    std::printf("validation before the run: %.3f s; queries over %d connection(s)\n",
                validation_seconds, request.queries->connections_opened());
    // More photo requests than photos are retries (or photos sent again after a lost answer).
    std::printf("photo requests at the service: %zu for %zu photos\n",
                server.requests(UPLOAD_FILE_PATH).size(), files.size());
    if (relay) {
        const auto bulk = relay->bulk_started();
        std::printf(
            "relay: %lld ms round trip, %d connection(s) opened; first photo bytes %.3f s "
            "after the start\n",
            round_trip_ms, relay->connections(),
            bulk ? std::chrono::duration<double>(*bulk - wall_start).count() : -1.0);
    }
    if (against_curl) {
        const double curl_wall = curl_upload_seconds(files, quality, settings.api_base_url,
                                                     server.ca_file(), used_workers);
        std::printf("curl, %d at once: %8.2f s  (%.2f x the network bound); the run / curl: %.3f\n",
                    used_workers, curl_wall, network_bound > 0 ? curl_wall / network_bound : 0.0,
                    wall / curl_wall);
    }
    if (outage_seconds > 0 || lost_answers > 0) {
        int once = 0;
        int more = 0;
        for (const auto& [name, count] : server.store_counts()) (count == 1 ? once : more) += 1;
        std::printf(
            "outage of %.0f s, %.0f %% of answers lost: %d photo(s) stored once, %d more "
            "than once, %zu never\n",
            outage_seconds, lost_answers * 100, once, more,
            files.size() - static_cast<std::size_t>(once + more));
    }
    std::printf("machine load average (1 min): %.2f on %d cores\n", load[0], CORES);
    return summary.failed == 0 ? 0 : 1;
}
