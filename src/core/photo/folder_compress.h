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
#include "core/common/run_progress.h"
#include "core/common/size_limits.h"
#include "core/photo/photo_fit.h"

namespace lumora {

// Fits under the key's compression limit (see compress_limit_for).
PhotoBytes resize_to_limit(const PhotoInput& input, std::string_view quality_key);
PhotoBytes normalize_jpeg(const PhotoInput& input, std::string_view quality_key);

struct CompressSummary {
    long long total_files = 0;
    long long processed = 0;
    long long errors = 0;
    double elapsed_seconds = 0;
};

// Writes every image file under source_root (subfolders included) as a JPEG fitted under the
// key's compression limit, at the same relative place under target_root; an existing file is
// never overwritten (see unique_output_path). A target_root that does not exist yet is created
// once there are photos to write; when it cannot be, the run fails as a whole. Reports its records
// on on_progress, from the calling thread: a start, each photo as it is taken up and as it ends
// (compressed, or skipped with the reason), and a last Status record of phase Finished; their
// counts are of photos, their elapsed_seconds from steady_clock (empty: the real one). A file that
// fails is counted in `errors` and the run goes on; cancel_check is asked before each file and ends
// the run early. Nothing is thrown per file. Photos are prepared on `threads` threads (0: one per
// processor this process may use, never more than there are photos); the records, the outputs and
// their names come out as a run on one thread makes them.
CompressSummary compress_folder(const std::filesystem::path& source_root,
                                const std::filesystem::path& target_root,
                                std::string_view quality_key, const ProgressSink& on_progress,
                                const CancelFn& cancel_check, const WallClockFn& clock = {},
                                int threads = 0, const ClockFn& steady_clock = {});

// Creates the folder with its parents; throws Failure "Cannot create the folder …: reason".
void make_output_folder(const std::filesystem::path& folder);

// Where to write the output of `relative`: a .jpg under target_root, stamped (and then counted)
// so that nothing existing is ever overwritten. Creates the parent folders.
std::filesystem::path unique_output_path(const std::filesystem::path& target_root,
                                         const std::filesystem::path& relative,
                                         const WallClockFn& clock = {});

// The first line of the summary: "Compressed {processed} / {total} image(s) to {KEY} in {n}s."
std::string compress_end_status(const CompressSummary& summary, std::string_view quality_key);

// The closing report, one element a line.
std::vector<std::string> compress_summary_lines(const CompressSummary& summary,
                                                std::string_view quality_key,
                                                const std::filesystem::path& target_root);

// The closing report, lines joined with "\n".
std::string format_compress_summary(const CompressSummary& summary, std::string_view quality_key,
                                    const std::filesystem::path& target_root);

}  // namespace lumora
