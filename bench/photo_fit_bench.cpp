// Fitting benchmark: the upload side's photo steps (orientation, then fitting) on a corpus of
// real photographs at 1, 2 and 3 MB, against a floor (one decode plus one quality-88 encoding
// with the same library), the literal ladder walk and the same steps written with Pillow.
//
//   photo_fit_bench [corpus-folder] [--no-pillow] [--pillow-default-malloc]
// Pillow runs under the same allocator rule as this process (image-sized blocks mapped fresh
// and returned), so that neither side profits from memory the other cannot reuse;
// --pillow-default-malloc lets Pillow's process keep glibc's adaptive rule instead.
// The corpus comes from bench/make_photo_corpus.sh (default folder: see corpus_path.h).
#include <malloc.h>
#include <time.h>
#include "corpus_path.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/common/file_bytes.h"
#include "core/photo/fit_ladder.h"
#include "core/photo/image_files.h"
#include "core/photo/photo_complete.h"
#include "core/photo/photo_fit.h"
#include "core/photo/pixel_block_internal.h"
#include "core/photo/upload_fit.h"
#include "core/photo/vips_codec.h"

namespace {

namespace fs = std::filesystem;
using namespace lumora;

constexpr int MMAP_THRESHOLD = 4 * 1024 * 1024;

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double wall_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

long long status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size()));
    }
    return 0;
}

// Resets the peak resident size so that the next reading covers one fitting only.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Row {
    std::string name;
    long long bytes = 0;
    bool over = false;
    bool turned = false;  // orientation made new bytes
    int step = -1;
    int literal_step = -1;
    int pillow_step = -99;
    double cpu = 0;
    double floor_cpu = 0;
    double reused_floor_cpu = 0;
    double pillow_cpu = -1;
    double peak_ratio = 0;
    int encodings = 0;          // whole steps the guided walk encoded
    int sample_encodings = 0;   // its estimates' encodings of a few bands
    int literal_encodings = 0;  // whole steps the literal walk encoded
};

std::map<std::pair<std::string, long long>, nlohmann::json> run_pillow(
    const fs::path& script, const std::vector<fs::path>& files,
    const std::vector<long long>& limits, bool same_malloc_rule) {
    // The system's interpreter, which has python3-pil; a python3 earlier in PATH may not.
    std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::string command = python + " '" + script.string() + "'";
    if (same_malloc_rule)
        command = "MALLOC_MMAP_THRESHOLD_=" + std::to_string(MMAP_THRESHOLD) + " " + command;
    for (long long limit : limits) command += " " + std::to_string(limit);
    command += " --";
    for (const auto& file : files) command += " '" + file.string() + "'";
    std::map<std::pair<std::string, long long>, nlohmann::json> results;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return results;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        nlohmann::json row = nlohmann::json::parse(buffer, nullptr, false);
        if (row.is_discarded()) continue;
        results[{row["file"].get<std::string>(), row["limit"].get<long long>()}] = row;
    }
    pclose(pipe);
    return results;
}

// The largest ratio of a step's estimated size to its real size, over every step of the photo:
// an estimate this far above a real size that just fits would pass by the step that fits.
double worst_estimate_error(const vips::VImage& full) {
    auto sizes = fit_ladder::resample_sizes(full.width(), full.height());
    double worst = 0;
    for (int step = 0; step < fit_ladder::LAST_RESORT_STEP; ++step) {
        vips::VImage image = step < fit_ladder::FIRST_RESAMPLE_STEP
                                 ? full
                                 : photo_codec::resample_to(
                                       full, sizes[step - fit_ladder::FIRST_RESAMPLE_STEP].width,
                                       sizes[step - fit_ladder::FIRST_RESAMPLE_STEP].height);
        int quality = step < fit_ladder::FIRST_RESAMPLE_STEP ? fit_ladder::QUALITY_STEPS[step]
                                                             : fit_ladder::RESAMPLE_QUALITY;
        double real = static_cast<double>(photo_codec::encode_jpeg(image, {quality})->size());
        worst = std::max(worst, fit_ladder::estimated_size(full, step) / real);
    }
    return worst;
}

// Mean CPU seconds per photo on both sides and their ratio.
void print_against_pillow(const char* which, int photos, double ours, double pillow) {
    if (photos == 0) return;
    std::printf("against Pillow, %s (%d): ours %.3f s, Pillow %.3f s, ratio %.2fx\n", which, photos,
                ours / photos, pillow / photos, ours / pillow);
}

}  // namespace

constexpr const char* USAGE =
    "usage: photo_fit_bench [corpus-folder] [--no-pillow] [--pillow-default-malloc]\n";

int main(int argc, char** argv) {
    fs::path corpus = default_corpus_photos();
    bool with_pillow = true;
    bool pillow_same_malloc_rule = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        } else if (arg == "--no-pillow") {
            with_pillow = false;
        } else if (arg == "--pillow-default-malloc") {
            pillow_same_malloc_rule = false;
        } else if (arg.starts_with("-")) {
            std::cerr << "photo_fit_bench: unknown argument: " << arg << "\n" << USAGE;
            return 2;
        } else {
            corpus = arg;
        }
    }
    // Image-sized blocks straight from and back to the system, so that the peak reading of one
    // fitting is not hidden by memory that an earlier one left in the heap. Small blocks stay
    // in the heap as usual (mapping each would inflate the system time).
    mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);

    std::vector<fs::path> files = collect_image_files(corpus);
    if (files.empty()) {
        std::cerr << "No photos in " << corpus << "; run bench/make_photo_corpus.sh first.\n";
        return 1;
    }
    std::vector<std::pair<std::string, long long>> limits;
    for (const SizeLimit& quality : UPLOAD_QUALITIES) {
        if (quality.bytes != 0) limits.emplace_back(quality.key, quality.bytes);
    }

    std::map<std::pair<std::string, long long>, nlohmann::json> pillow;
    if (with_pillow) {
        fs::path script = fs::path(__FILE__).parent_path() / "pillow_fit.py";
        std::vector<long long> values;
        for (const auto& limit : limits) values.push_back(limit.second);
        pillow = run_pillow(script, files, values, pillow_same_malloc_rule);
    }

    photo_codec::vips_available();
    // The completeness check every photo passes before anything else, read from its file as a
    // run reads it (the file system's cache warm, as after the run's own listing).
    double check_cpu = 0;
    for (const auto& file : files) {
        check_photo_complete(file);
        const double start = cpu_seconds();
        check_photo_complete(file);
        check_cpu += cpu_seconds() - start;
    }
    std::printf("completeness check: %.3f ms CPU per photo (%zu photos)\n",
                1000 * check_cpu / static_cast<double>(files.size()), files.size());
    bool all_same_step = true;
    double worst_overshoot = 0;
    for (const auto& [key, limit] : limits) {
        std::vector<Row> rows;
        double wall = 0;
        for (const auto& file : files) {
            Row row;
            row.name = file.filename().string();
            std::string data = read_file_bytes(file);
            row.bytes = static_cast<long long>(data.size());

            // The decoded size: the same for the stored and the upright picture.
            double decoded = 0;
            {
                vips::VImage header = photo_codec::open_image(data);
                decoded = static_cast<double>(header.width()) * header.height() * header.bands();
            }
            reset_peak();
            long long rss_before = status_kb("VmRSS:");
            // The thread's pixel block may be resident from an earlier photo; the part of it
            // that this photo fills counts as memory of this fitting all the same.
            double block_before =
                static_cast<double>(pixel_block::detail::kept_resident_bytes_on_this_thread(
                    static_cast<size_t>(decoded)));
            double wall_start = wall_seconds();
            double start = cpu_seconds();
            PhotoBytes result = resize_if_needed(data, *upload_quality(key));
            row.cpu = cpu_seconds() - start;
            wall += wall_seconds() - wall_start;
            row.step = result.fit_step();
            long long peak = status_kb("VmHWM:");
            row.over = row.step != -1;

            PhotoBytes turned = apply_exif_orientation(data);
            row.turned = turned.is_new();
            const std::string& upright = turned.or_input(data);
            double reused = (row.over || turned.is_new()) ? block_before : 0;
            row.peak_ratio = ((peak - rss_before) * 1024.0 + reused) / decoded;
            if (row.over) {
                // The floor: the library's own decode into memory, then one encoding.
                start = cpu_seconds();
                {
                    vips::VImage opened = photo_codec::open_image(data);
                    vips::VImage plain(vips_image_copy_memory(opened.get_image()));
                    photo_codec::encode_jpeg(photo_codec::to_jpeg_model(plain), {.quality = 88});
                }
                row.floor_cpu = cpu_seconds() - start;
                // The same with this engine's decode into the thread's pixel block.
                start = cpu_seconds();
                {
                    vips::VImage full =
                        photo_codec::to_jpeg_model(photo_codec::decode_to_memory(data));
                    photo_codec::encode_jpeg(full, {.quality = 88});
                }
                row.reused_floor_cpu = cpu_seconds() - start;
                vips::VImage oriented =
                    photo_codec::to_jpeg_model(photo_codec::decode_to_memory(upright));
                fit_ladder::Choice literal = fit_ladder::choose_literally(oriented, limit);
                fit_ladder::Choice guided = fit_ladder::choose_guided(oriented, limit);
                row.literal_step = literal.step;
                row.literal_encodings = literal.encodings;
                row.encodings = guided.encodings;
                row.sample_encodings = guided.sample_encodings;
                if (row.literal_step != row.step || guided.bytes != literal.bytes)
                    all_same_step = false;
                // The estimates do not depend on the limit: once per photo.
                if (limit == limits.front().second)
                    worst_overshoot = std::max(worst_overshoot, worst_estimate_error(oriented));
            }
            auto found = pillow.find({file.string(), limit});
            if (found != pillow.end() && found->second.contains("cpu")) {
                row.pillow_cpu = found->second["cpu"].get<double>();
                row.pillow_step = found->second["step"].get<int>();
            }
            rows.push_back(row);
        }

        double ours = 0, floor = 0, reused_floor = 0, ours_vs_pillow = 0, pillow_cpu = 0,
               worst_peak = 0, turn_ours = 0, turn_pillow = 0;
        int over = 0, compared = 0, turned_only = 0;
        for (const Row& row : rows) {
            if (!row.over && row.turned && row.pillow_cpu >= 0) {
                ++turned_only;
                turn_ours += row.cpu;
                turn_pillow += row.pillow_cpu;
            }
            if (!row.over) continue;
            ++over;
            ours += row.cpu;
            floor += row.floor_cpu;
            reused_floor += row.reused_floor_cpu;
            worst_peak = std::max(worst_peak, row.peak_ratio);
            if (row.pillow_cpu >= 0) {
                ++compared;
                ours_vs_pillow += row.cpu;
                pillow_cpu += row.pillow_cpu;
            }
        }
        std::printf("\n== limit %s (%lld bytes): %zu photos, %d over the limit ==\n", key.c_str(),
                    limit, rows.size(), over);
        std::printf("%-44s %8s %5s %5s %5s %8s %8s %8s %6s %9s\n", "photo", "MB", "step", "lit",
                    "pil", "cpu s", "floor s", "pil s", "peak", "enc/lit");
        for (const Row& row : rows) {
            char pillow_text[32] = "n/a";
            if (row.pillow_cpu >= 0)
                std::snprintf(pillow_text, sizeof pillow_text, "%.3f", row.pillow_cpu);
            char encodings_text[32] = "-";
            if (row.over)
                std::snprintf(encodings_text, sizeof encodings_text, "%d+%ds/%d", row.encodings,
                              row.sample_encodings, row.literal_encodings);
            std::printf("%-44s %8.2f %5d %5s %5s %8.3f %8.3f %8s %6.2f %9s\n", row.name.c_str(),
                        row.bytes / 1048576.0, row.step,
                        row.over ? std::to_string(row.literal_step).c_str() : "-",
                        row.pillow_step == -99 ? "n/a" : std::to_string(row.pillow_step).c_str(),
                        row.cpu, row.floor_cpu, pillow_text, row.peak_ratio, encodings_text);
        }
        std::printf("photos per second (wall, one thread, all photos): %.2f\n", rows.size() / wall);
        double fit_cpu = 0;
        for (const Row& row : rows) fit_cpu += row.cpu;
        std::printf("completeness check / fitting CPU, all photos: %.2f %%\n",
                    100 * check_cpu / fit_cpu);
        if (over > 0) {
            int encodings = 0, samples = 0, literal_encodings = 0;
            for (const Row& row : rows) {
                encodings += row.encodings;
                samples += row.sample_encodings;
                literal_encodings += row.literal_encodings;
            }
            std::printf(
                "encodings per photo over the limit: %.2f whole + %.2f of bands, the literal "
                "walk %.2f\n",
                static_cast<double>(encodings) / over, static_cast<double>(samples) / over,
                static_cast<double>(literal_encodings) / over);
            std::printf("CPU s per photo over the limit: ours %.3f, floor %.3f, ratio %.2fx\n",
                        ours / over, floor / over, ours / floor);
            std::printf("  floor with the pixel block reused: %.3f, ratio %.2fx\n",
                        reused_floor / over, ours / reused_floor);
        }
        print_against_pillow("over the limit, photos Pillow reads", compared, ours_vs_pillow,
                             pillow_cpu);
        print_against_pillow("turning only, photos within the limit", turned_only, turn_ours,
                             turn_pillow);
        std::printf("peak memory of one fitting / decoded full-size image: worst %.2fx\n",
                    worst_peak);
    }
    std::printf("\nsame ladder step and bytes as the literal walk for every photo: %s\n",
                all_same_step ? "yes" : "NO");
    std::printf("worst estimate / real size of a step: %.3fx (steps pass by beyond %.2fx)\n",
                worst_overshoot, fit_ladder::SKIP_MARGIN);
    return all_same_step ? 0 : 2;
}
