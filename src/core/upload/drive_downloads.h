#pragma once

// The downloads of a Drive import, overlapping its uploads. Downloads start in the records' order,
// which is the order in which the run takes its photos, and run ahead of the uploads by bytes: the
// originals on this computer (landed and not sent yet, or under way) stay within a room of bytes,
// whatever their sizes. A further download starts only while those under way have little left to
// come, so a large original the uploads wait for takes the line alone instead of sharing it with
// later photos, and small ones still go several at once. Each landed photo is handed to the run
// (ArrivingFiles); its file goes once the run is done with it. A download that finds the service
// away holds with the run (ServiceHold) and goes again once it answers. One that finds the disk
// short of room waits while something of this import may still free room (an earlier photo
// landed and not yet sent, a download under way), and fails for lack of room only when nothing
// is left in flight. (A later photo that has landed does not count: the run may reach it only
// after this one.)

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/worker_threads.h"
#include "core/upload/arriving_files.h"
#include "core/upload/drive_download_limits.h"
#include "core/upload/drive_record.h"
#include "core/upload/summary.h"
#include "core/upload/upload_run.h"

namespace lumora {

class RunReporter;
class ServiceHold;

class DriveDownloads : public ArrivingFiles {
  public:
    struct Item {
        DriveRecord record;
        std::optional<std::string> stored_as;  // below the download folder (assign_storage_paths)
        std::optional<std::size_t> run_index;  // its photo among the run's files; none: not a photo
    };

    // Reports through `reporter` (the import's, which its run reports on too); holds through
    // `hold` (the run's, shared with its uploads). Nothing starts before start().
    DriveDownloads(std::vector<Item> items, std::filesystem::path folder,
                   const UploadRunRequest& request, RunReporter& reporter, ServiceHold& hold,
                   const DownloadLimits& limits);
    ~DriveDownloads() override;  // stop()
    DriveDownloads(const DriveDownloads&) = delete;
    DriveDownloads& operator=(const DriveDownloads&) = delete;

    void start();
    // Waits until a photo of the run has landed (true), or every download has ended or the import
    // is cancelled without one (false).
    bool wait_for_first_photo();
    // Lets no further download start and waits for those under way. Safe to call more than once.
    void stop();
    // After stop(): passes on a failure of the import itself that a download thread met (a
    // progress sink that threw), so that it reaches the caller as it would from the task thread.
    void rethrow_failure() const;
    // Whether such a failure happened: the import is to end as soon as it can.
    bool failed();
    // Whether stop() was called (or the import was cancelled on a download thread).
    bool stopped() const;

    // After stop(): the failed downloads in the order their results came, and the most files and
    // bytes of originals that were on this computer (or under way) at once.
    const std::vector<UploadFailure>& failures() const { return failures_; }
    std::size_t most_files_waiting() const { return most_waiting_; }
    std::uint64_t most_bytes_ahead() const { return most_ahead_; }

    std::optional<std::string> wait_for(std::size_t run_index) override;
    void done_with(std::size_t run_index) override;
    std::optional<std::string> fetch_again(std::size_t run_index) override;

  private:
    enum class State { Waiting, Landed, Failed, Gone };
    void work();
    bool cancelled() const;
    // The lock is held: whether the next item may start now.
    bool may_start_next() const;
    // The lock is held: the item's bytes came to `bytes` in the attempt under way.
    void arrived(std::size_t item, std::uint64_t bytes);
    // The lock is held: the item's download is no longer under way.
    void ended(std::size_t item);
    std::uint64_t still_to_come(std::size_t item) const;
    // Downloads one item, riding out the outages it meets; its error when it fails.
    std::optional<std::string> download(std::size_t item);
    // Returns once the disk of `folder` has room for `bytes` of the item beside the room kept for
    // the other downloads under way, and keeps it for this one until it ends; throws the
    // shortfall when nothing is left in flight that could free some, Cancelled when the import
    // stops.
    void wait_for_room(std::size_t item, const std::filesystem::path& folder, std::uintmax_t bytes);
    // The lock is held for these: whether an earlier item still waits for its room, and whether
    // something in flight may free room for the item.
    bool earlier_waits_for_room(std::size_t item) const;
    bool room_may_come(std::size_t item) const;
    // Counts one result and reports its line; the lock is held.
    void take_result(std::size_t item, bool ok, const std::string& error);
    void forget_file(std::size_t item);  // the lock is held

    std::vector<Item> items_;
    std::filesystem::path folder_;
    const UploadRunRequest& request_;
    ServiceHold& hold_;
    DownloadLimits limits_;
    std::size_t senders_;  // the run's sending connections
    std::vector<std::size_t> item_of_run_;
    std::vector<State> states_;
    std::vector<std::string> errors_;
    std::vector<char> short_of_room_;  // per item: its download waits for room (under the lock)
    // Per item: the room its download under way was given and may not have filled yet, and
    // whether it was given room at all (room goes in the items' order).
    std::vector<std::uintmax_t> room_kept_;
    std::vector<char> given_room_;
    std::vector<std::uint64_t> size_;     // per item: its listed size (or the stand-in)
    std::vector<std::uint64_t> arrived_;  // per item: bytes of its attempt under way

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    RunReporter& reporter_;    // the import's, which its run reports on too
    std::size_t next_ = 0;     // the next item to start
    std::size_t on_disk_ = 0;  // files landed or being written, not yet let go
    std::size_t most_waiting_ = 0;
    std::uint64_t ahead_ = 0;  // bytes of those files, as listed
    std::uint64_t most_ahead_ = 0;
    std::size_t under_way_ = 0;  // downloads under way
    std::uint64_t to_come_ = 0;  // bytes those have still to bring
    bool said_short_ = false;
    std::size_t taken_ = 0;  // results counted
    std::size_t photos_landed_ = 0;
    std::size_t landed_unsent_ = 0;  // photos landed that the run is not done with
    bool stopping_ = false;
    std::vector<UploadFailure> failures_;
    std::exception_ptr failure_;
    WorkerThreads threads_;
};

}  // namespace lumora
