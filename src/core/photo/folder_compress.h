#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/callbacks.h"
#include "core/photo/photo_fit.h"

namespace lumora {

// Size choices of the compression tool, in order; "2 MB" is the default.
struct QualityChoice {
    const char* label;
    const char* key;
};
inline constexpr QualityChoice QUALITY_CHOICES[] = {
    {"1 MB", "1mb"}, {"2 MB", "2mb"}, {"3 MB", "3mb"}, {"4 MB", "4mb"}, {"5 MB", "5mb"}};

namespace folder_compress {
// Compression side: byte limit per size key.
extern const std::map<std::string, long long, std::less<>> QUALITY_LIMIT_BYTES;
}  // namespace folder_compress

std::optional<long long> compress_limit_for(std::string_view quality_key);

PhotoBytes resize_to_limit(const std::string& data, std::string_view quality_key);
PhotoBytes normalize_jpeg(const std::string& data, std::string_view quality_key);

struct CompressSummary {
    long long total_files = 0;
    long long processed = 0;
    long long errors = 0;
    double elapsed_seconds = 0;
};

// Wall clock for the run's duration and the stamps (tests step it).
using WallClockFn = std::function<std::chrono::system_clock::time_point()>;

CompressSummary compress_folder(const std::filesystem::path& source_root,
                                const std::filesystem::path& target_root,
                                std::string_view quality_key, const ProgressFn& on_progress,
                                const CancelFn& cancel_check, const WallClockFn& clock = {});

// Where to write the output of `relative`: a .jpg under target_root, stamped (and then counted)
// so that nothing existing is ever overwritten. Creates the parent folders.
std::filesystem::path unique_output_path(const std::filesystem::path& target_root,
                                         const std::filesystem::path& relative,
                                         const WallClockFn& clock = {});

std::string format_compress_summary(const CompressSummary& summary, std::string_view quality_key,
                                    const std::filesystem::path& target_root);

}  // namespace lumora
