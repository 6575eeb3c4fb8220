#include "core/photo/folder_compress.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/common/ascii_case.h"
#include "core/common/errors.h"
#include "core/common/file_bytes.h"
#include "core/common/in_order_work.h"
#include "core/common/path_text.h"
#include "core/common/stale_leftovers.h"
#include "core/common/text_lines.h"
#include "core/common/usable_processors.h"
#include "core/photo/image_files.h"
#include "core/photo/library_warning_tally.h"
#include "core/photo/memory_failure.h"
#include "core/photo/new_file.h"
#include "core/photo/photo_complete.h"
#include "core/photo/photo_file.h"
#include "core/photo/thread_memory.h"
#include "core/photo/vips_codec.h"
#include "core/photo/work_bytes.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// The library's message for bytes it cannot read as an image, found with no other photo being
// decoded, so that it is this photo's own.
std::string undecodable_message(const PhotoInput& input) {
    std::string message = photo_codec::failure_message_alone(input);
    return message.empty() ? "The image could not be converted to JPEG." : message;
}

// What a worker makes of one photo: the JPEG to write, or why the photo is skipped.
struct PreparedPhoto {
    std::string bytes;
    std::optional<std::string> failure;
    long long source_size = 0;  // the photo's own bytes, once read
    // The image library's warnings about it: how many, and the first ones.
    long long warnings = 0;
    std::string first_warnings = {};
};

PreparedPhoto compress_photo(const fs::path& file, std::string_view quality_key) {
    try {
        std::optional<PhotoInput> input;
        long long source_size = 0;
        try {
            // Only whole photos are compressed, and nothing is read before the check; then only
            // what the decoder reads (not the zeros a camera or a copy padded the file with).
            const std::uint64_t read_to = check_photo_complete(file);
            input.emplace(PhotoInput::read_from(file, read_to));
            require_photo_bytes(input->size());
            std::error_code unknown;
            const auto file_size = fs::file_size(file, unknown);
            source_size = static_cast<long long>(unknown ? input->size() : file_size);
        } catch (const FileReadFailure& failure) {
            throw Failure(std::string("Cannot read the file: ") + failure.what());
        }
        PhotoBytes result = PhotoBytes::unchanged();
        try {
            photo_codec::SharedPhotoWork shared;
            result = normalize_jpeg(*input, quality_key);
        } catch (const PhotoMemoryFailure&) {
            throw;
        } catch (const std::exception& error) {
            // The message may be another photo's; a failure to decode is asked again alone.
            std::string own = photo_codec::failure_message_alone(*input);
            throw Failure(own.empty() ? error.what() : own);
        }
        if (!result.is_new()) {
            // Only bytes that do not decode come back as they were; copying them under a .jpg
            // name would make a file that no viewer opens, so the image is skipped instead.
            if (!photo_codec::vips_available()) {
                throw Failure("The image library is not available.");
            }
            throw Failure(undecodable_message(*input));
        }
        return {result.take_or({}), std::nullopt, source_size};
    } catch (const std::bad_alloc&) {
        return {{}, NOT_ENOUGH_MEMORY, 0};
    } catch (const std::exception& error) {
        return {{}, error.what(), 0};
    }
}

PreparedPhoto prepare_photo(const fs::path& file, std::string_view quality_key) {
    const LibraryWarningTally warnings;
    PreparedPhoto photo = compress_photo(file, quality_key);
    photo.warnings = warnings.count();
    photo.first_warnings = warnings.first_joined();
    return photo;
}

void write_output(const std::string& output, const fs::path& relative, const fs::path& target_root,
                  const WallClockFn& clock) {
    fs::path destination = unique_output_path(target_root, relative, clock);
    PendingFile pending(destination.parent_path(), output, path_shown(destination.filename()));
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (pending.publish_as(destination)) return;
        // Something took the name since it was chosen: choose again.
        destination = unique_output_path(target_root, relative, clock);
    }
    throw Failure("No free output name for " + path_shown(relative.filename()));
}

// What the photos under way (being compressed, compressed and waiting to be written) may hold in
// memory together: four 12-megapixel photos at once, enough to keep four processors busy with
// camera photos; with more processors the largest photos take turns instead of the run's memory
// growing with the processor count.
constexpr std::uint64_t PHOTO_BYTES_UNDER_WAY = std::uint64_t{224} << 20;

int worker_count(int asked, long long photos) {
    long long workers = asked > 0 ? asked : usable_processors();
    return static_cast<int>(std::clamp<long long>(workers, 1, std::max(1LL, photos)));
}

// Stamps the run's phase, counts and time on each record before the sink has it.
class CompressReporter {
  public:
    CompressReporter(const ProgressSink& sink, const ClockFn& clock)
        : sink_(sink), clock_(clock ? clock : ClockFn(steady_seconds)), start_(clock_()) {}

    RunPhase phase = RunPhase::Checking;
    RunCounts counts;

    void report(ProgressEvent event) const {
        if (!sink_) return;
        ProgressRecord record{std::move(event), {}};
        record.figures.phase = phase;
        record.figures.counts = counts;
        record.figures.elapsed_seconds = std::max(0.0, clock_() - start_);
        sink_(record);
    }

  private:
    const ProgressSink& sink_;
    ClockFn clock_;
    double start_;
};

}  // namespace

CompressSummary compress_folder(const fs::path& source_root, const fs::path& target_root,
                                std::string_view quality_key, const ProgressSink& on_progress,
                                const CancelFn& cancel_check, const WallClockFn& clock, int threads,
                                const ClockFn& steady_clock) {
    auto now = [&] { return clock ? clock() : std::chrono::system_clock::now(); };
    CompressReporter reporter(on_progress, steady_clock);
    fs::path source = fs::weakly_canonical(fs::absolute(source_root));
    fs::path target = fs::weakly_canonical(fs::absolute(target_root));

    ImageCollection collected = collect_images(source);
    const std::vector<fs::path>& files = collected.files;
    auto started = now();
    CompressSummary summary;
    // Half-written files of a run that was killed before it could remove them.
    if (const std::size_t removed =
            remove_stale_leftovers(target, PENDING_FILE_PREFIX, PENDING_FILE_SUFFIX, true)) {
        reporter.report(progress::Notice{leftovers_removed_line(removed)});
    }
    for (const UnreadableFolder& unreadable : collected.unreadable_folders) {
        ++summary.errors;
        reporter.report(progress::FolderUnreadable{{}, unreadable_folder_line(unreadable, source)});
    }
    if (files.empty()) {
        reporter.report(progress::CompressNoImages{});
        reporter.phase = RunPhase::Finished;
        reporter.report(progress::Status{});
        return summary;
    }
    make_output_folder(target);
    long long count = static_cast<long long>(files.size());
    summary.total_files = count;
    reporter.phase = RunPhase::Compressing;
    reporter.counts.total = count;
    reporter.report(progress::CompressStarting{std::string(quality_key)});
    // Photos are prepared on several threads, a few ahead of the one in hand; the records, the
    // output names and the writes stay in list order on this thread, as a run of one thread
    // makes them. Photos prepared beyond a cancellation are dropped unwritten.
    int workers = worker_count(threads, count);
    ItemBytes<PreparedPhoto> under_way;
    under_way.budget = PHOTO_BYTES_UNDER_WAY;
    under_way.while_prepared = [&](long long i) {
        return photo_work_bytes(files[static_cast<size_t>(i)]);
    };
    under_way.once_prepared = [](const PreparedPhoto& photo) {
        return static_cast<std::uint64_t>(photo.bytes.size());
    };
    under_way.before_waiting = release_kept_photo_memory;
    InOrderWork<PreparedPhoto> prepared(
        count, workers, workers + 1,
        [&](long long i) { return prepare_photo(files[static_cast<size_t>(i)], quality_key); },
        std::move(under_way));
    for (long long i = 0; i < count; ++i) {
        if (cancel_check && cancel_check()) break;
        const fs::path& file = files[static_cast<size_t>(i)];
        fs::path relative = file.lexically_relative(source);
        const std::string shown = generic_path_shown(relative);
        reporter.report(progress::CompressingFile{shown});
        PreparedPhoto photo = prepared.take(i);
        if (photo.warnings > 0) {
            reporter.report(progress::LibraryWarnings{path_shown(file.filename()), photo.warnings,
                                                      photo.first_warnings});
        }
        std::optional<std::string> failure = photo.failure;
        if (!failure) {
            try {
                write_output(photo.bytes, relative, target, clock);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
        ++reporter.counts.done;
        if (failure) {
            ++summary.errors;
            ++reporter.counts.failed;
            reporter.report(
                progress::CompressSkipped{path_shown(file.filename()), std::move(*failure)});
        } else {
            ++summary.processed;
            reporter.report(progress::FileCompressed{shown, photo.source_size,
                                                     static_cast<long long>(photo.bytes.size())});
        }
    }
    double elapsed = std::chrono::duration<double>(now() - started).count();
    summary.elapsed_seconds = std::max(0.0, elapsed);
    reporter.phase = RunPhase::Finished;
    reporter.report(progress::Status{});
    return summary;
}

std::string compress_end_status(const CompressSummary& summary, std::string_view quality_key) {
    const auto seconds = static_cast<long long>(summary.elapsed_seconds);
    return "Compressed " + std::to_string(summary.processed) + " / " +
           std::to_string(summary.total_files) + " image(s) to " + ascii_upper(quality_key) +
           " in " + std::to_string(seconds) + "s.";
}

std::vector<std::string> compress_summary_lines(const CompressSummary& summary,
                                                std::string_view quality_key,
                                                const fs::path& target_root) {
    return {compress_end_status(summary, quality_key),
            "Output folder: " + path_shown(fs::path(target_root).make_preferred()),
            "Errors: " + std::to_string(summary.errors)};
}

std::string format_compress_summary(const CompressSummary& summary, std::string_view quality_key,
                                    const fs::path& target_root) {
    return join_lines(compress_summary_lines(summary, quality_key, target_root));
}

}  // namespace lumora
