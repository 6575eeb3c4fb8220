#include "core/watch/folder_watch.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/common/path_text.h"
#include "core/net/http_failure.h"
#include "core/net/service.h"
#include "core/photo/image_files.h"
#include "core/photo/photo_complete.h"
#include "core/upload/name_collisions.h"
#include "core/upload/service_wait.h"
#include "core/upload/upload_folder.h"
#include "core/upload/upload_session.h"
#include "core/watch/file_events.h"
#include "core/watch/settled_files.h"
#include "core/watch/tree_look.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// The figures of the whole watch: one upload session from its start to Cancel, with the
// watch's own records between photos.
class WatchTally {
  public:
    WatchTally(const fs::path& folder, const UploadRunRequest& request)
        : folder_(folder),
          request_(request),
          started_(request.clock()),
          session_(path_shown(folder), session_request(request)) {}

    // Hands settled photos to the session; they go on its threads while the watch looks on.
    void send(const std::vector<fs::path>& paths) {
        std::vector<RunFile> files;
        files.reserve(paths.size());
        for (const fs::path& path : paths) files.push_back({path, relative_name(path, folder_)});
        session_.add(std::move(files));
        under_way_ = true;
        take_ended(0);
    }

    // Counts the photos that ended, waiting at most `seconds` for one while any is under way.
    void take_ended(double seconds) {
        if (!under_way_) return;
        under_way_ = !session_.take_ended(seconds);
        const long long uploaded = session_.counts().uploaded;
        if (uploaded > uploaded_seen_) last_upload_ = request_.clock();
        uploaded_seen_ = uploaded;
    }
    // Whether photos handed over are still being sent.
    bool under_way() const { return under_way_; }

    void add_collision(const std::string& first, const std::string& later) {
        session_.count_refused(later, name_collision_error(first, later));
    }

    // A folder of the tree that cannot be read: reported as a run reports one.
    void add_unreadable(const std::string& folder, const std::string& line) {
        session_.add_unreadable({folder, line});
    }

    // While photos cannot be handed over, the time (on the request's clock) of the next try.
    void set_retry_at(std::optional<double> at) { retry_at_ = at; }
    // Since when (on the request's clock) the connection shows as lost.
    void set_lost_since(std::optional<double> since) { lost_since_ = since; }

    // The photo that has stopped changing but is not whole yet; empty when there is none.
    void set_waiting_for(std::string shown) { waiting_for_ = std::move(shown); }

    void report(ProgressEvent event) {
        if (!request_.progress) return;
        const double now = request_.clock();
        ProgressRecord record{std::move(event), {}};
        RunFigures& figures = record.figures;
        figures.phase = RunPhase::Watching;
        figures.counts = session_.counts();
        figures.elapsed_seconds = now - started_;
        if (last_upload_) figures.last_upload_seconds_ago = std::max(0.0, now - *last_upload_);
        if (retry_at_) {
            figures.connection = ConnectionState::Lost;
            figures.retry_in_seconds = std::max(0.0, *retry_at_ - now);
            if (lost_since_) figures.lost_for_seconds = std::max(0.0, now - *lost_since_);
        }
        figures.paused = request_.pause && request_.pause->paused();
        if (is_event<progress::Status>(record.event)) figures.waiting_for = waiting_for_;
        request_.progress(record);
    }

    UploadSummary finish() {
        UploadSummary summary = session_.finish();
        summary.elapsed_seconds = std::max(0.0, request_.clock() - started_);
        summary.cancelled = true;
        summary.watched = true;
        return summary;
    }

  private:
    // The session's closing record is left out, since the watch's own report follows.
    static UploadRunRequest session_request(const UploadRunRequest& request) {
        UploadRunRequest session = request;
        session.drop_removed_photos = true;
        if (!request.progress) return session;
        session.progress = [progress = request.progress](const ProgressRecord& record) {
            if (record.figures.phase == RunPhase::Finished) return;
            progress(record);
        };
        return session;
    }

    fs::path folder_;
    const UploadRunRequest& request_;
    double started_;
    UploadSession session_;
    long long uploaded_seen_ = 0;
    bool under_way_ = false;
    std::optional<double> last_upload_;
    std::optional<double> retry_at_;
    std::optional<double> lost_since_;
    std::string waiting_for_;
};

// Looks at the tree only when it can hold something new: a folder changed, a file is still
// settling, the folder itself was not there, or a whole look is due (for file systems whose
// folder times are coarse). At rest a look costs one status query per folder instead of two per
// file.
class CheapLooks {
  public:
    CheapLooks(fs::path folder, int full_look_every)
        : folder_(std::move(folder)), full_look_every_(std::max(1, full_look_every)) {}

    // A fresh look, or nothing when the tree cannot have changed in a way that matters.
    std::optional<TreeLook> look_if_needed(bool files_settling) {
        ++looks_since_whole_;
        if (!first_ && !files_settling && !notes_.folder_gone &&
            looks_since_whole_ < full_look_every_ && !folders_changed(notes_)) {
            return std::nullopt;
        }
        first_ = false;
        looks_since_whole_ = 0;
        notes_ = LookNotes{};
        return look_at_tree(folder_, &notes_);
    }

    // What the last look learnt besides the files.
    const LookNotes& notes() const { return notes_; }

  private:
    fs::path folder_;
    int full_look_every_;
    bool first_ = true;
    int looks_since_whole_ = 0;
    LookNotes notes_;
};

// Says what changed about the watched folder itself and its unreadable subfolders: each once,
// and again only after it had come right.
class FolderNews {
  public:
    FolderNews(fs::path folder, WatchTally& tally) : folder_(std::move(folder)), tally_(tally) {}

    void heard(const LookNotes& notes) {
        if (notes.folder_gone != gone_) {
            gone_ = notes.folder_gone;
            if (gone_) {
                tally_.report(progress::WatchedFolderGone{});
            } else {
                tally_.report(progress::WatchedFolderBack{});
            }
        }
        std::set<fs::path> now;
        for (const UnreadableFolder& closed : notes.unreadable) {
            now.insert(closed.folder);
            if (!unreadable_.contains(closed.folder)) {
                tally_.add_unreadable(relative_name(closed.folder, folder_),
                                      unreadable_folder_line(closed, folder_));
            }
        }
        unreadable_ = std::move(now);
    }

  private:
    fs::path folder_;
    WatchTally& tally_;
    bool gone_ = false;
    std::set<fs::path> unreadable_;
};

// The file system's news between looks, while it gives any: which photos their writers are done
// with, and whether the tree needs a look.
class EventNews {
  public:
    EventNews(const fs::path& folder, const WatchOptions& options)
        : source_(options.file_events ? options.file_events(folder) : nullptr) {}

    bool active() const { return source_ != nullptr; }
    bool tells_when_closed() const { return source_ && source_->tells_when_closed(); }

    enum class Heard {
        nothing,
        changed,   // a photo is being written: worth a look soon, not at every write
        finished,  // a photo's writer is done with it, or the tree needs a look: look now
    };

    // Waits at most `seconds` for news of the tree.
    Heard wait(double seconds) {
        FileEventBatch batch = source_->wait(seconds);
        Heard heard = batch.look_again || batch.ended ? Heard::finished : Heard::nothing;
        for (const FileEvent& event : batch.events) {
            if (!is_image_file_name(event.path.filename())) continue;
            // A change after the writer closed it means it is being written again.
            if (event.finished) {
                finished_.insert(event.path);
                heard = Heard::finished;
            } else {
                finished_.erase(event.path);
                if (heard == Heard::nothing) heard = Heard::changed;
            }
        }
        if (batch.ended) source_.reset();  // periodic looks from now on
        return heard;
    }

    std::set<fs::path> take_finished() { return std::exchange(finished_, {}); }

  private:
    std::unique_ptr<FileEventSource> source_;
    std::set<fs::path> finished_;
};

// Why the completeness check refuses the file; nothing when it passes.
std::optional<std::string> completeness_failure(const fs::path& path) {
    try {
        check_photo_complete(path);
        return std::nullopt;
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

// Whether the photo runs to its end; a file that is no photo at all counts as complete, so its
// batch reports what it is.
bool photo_complete(const fs::path& path) {
    const std::optional<std::string> failure = completeness_failure(path);
    return !failure || *failure != PHOTO_ENDS_EARLY;
}

// Whether the file is a photo that runs to its end.
bool photo_whole(const fs::path& path) {
    return !completeness_failure(path);
}

}  // namespace

UploadSummary watch_folder(const fs::path& folder, const UploadRunRequest& request,
                           const WatchOptions& options) {
    request.assignment.required_quality();
    WatchTally tally(folder, request);
    EventNews events(folder, options);
    // Where the system tells when a writer closes a photo, that is what a photo goes on; one
    // still open (or written by a writer that closes it first and writes later) settles as
    // without events.
    const auto settle_seconds = [&] {
        return events.active() && !events.tells_when_closed() ? options.quiet_seconds
                                                              : options.settle_seconds;
    };
    SettledFiles settled(settle_seconds(), photo_complete, options.incomplete_limit_seconds,
                         photo_whole);
    CheapLooks looker(folder, options.full_look_every);
    bool news = false;  // the file system told of a change since the last look
    std::optional<double> last_look;
    FolderNews folder_news(folder, tally);
    std::map<std::string, std::string> first_by_name;  // base name → shown name of its photo
    std::vector<fs::path> held;                        // settled, not yet handed over
    int failed_starts = 0;
    double failing_since = 0;
    double next_try = 0;
    const auto cancelled = [&] { return request.cancel_check && request.cancel_check(); };
    // The watch's line shows a lost connection from the first failed start or health look
    // until photos go again or the service answers.
    bool shown_lost = false;
    const auto show_lost = [&](double retry_at, const std::string& why) {
        tally.set_retry_at(retry_at);
        if (!shown_lost) {
            tally.set_lost_since(request.clock());
            tally.report(progress::ConnectionLost{why});
        }
        shown_lost = true;
    };
    const auto show_back = [&] {
        tally.set_retry_at(std::nullopt);
        tally.set_lost_since(std::nullopt);
        if (shown_lost) tally.report(progress::ConnectionBack{});
        shown_lost = false;
    };
    double next_service_look = request.clock() + options.service_look_every_seconds;
    // When a health look first found the service away; below 0 while it answers.
    double away_since = -1;

    tally.report(progress::WatchStarted{path_shown(folder)});
    while (!cancelled()) {
        // With events the tree is looked at when they tell of a change, while a photo settles,
        // and now and then for what they may miss; without, at every turn.
        const bool look_due = !events.active() || news || settled.waiting() > 0 || !last_look ||
                              request.clock() - *last_look >= options.event_look_every_seconds;
        std::optional<TreeLook> look;
        if (look_due) look = looker.look_if_needed(settled.waiting() > 0 || news);
        if (look_due) last_look = request.clock();
        news = false;
        if (look) {
            folder_news.heard(looker.notes());
            const SettledLook decided =
                settled.take_settled(*look, request.clock(), events.take_finished());
            for (const fs::path& path : decided.changed) {
                tally.report(progress::ChangedAfterSent{relative_name(path, folder)});
            }
            for (const fs::path& path : decided.ready) {
                const std::string shown = relative_name(path, folder);
                auto [known, added] = first_by_name.try_emplace(path_shown(path.filename()), shown);
                // The same path again (deleted and written anew, or changed) goes to its batch,
                // where the service's names decide; another path under a taken name fails.
                if (added || known->second == shown) {
                    held.push_back(path);
                } else {
                    tally.add_collision(known->second, shown);
                }
            }
        }
        // A photo culled while it waited for its batch is no longer the batch's business.
        std::erase_if(held, [&](const fs::path& path) {
            std::error_code error;
            if (fs::is_regular_file(path, error)) return false;
            tally.report(progress::RemovedBeforeSent{relative_name(path, folder)});
            return true;
        });
        if (!held.empty() && request.clock() >= next_try) {
            try {
                tally.send(held);
                held.clear();
                failed_starts = 0;
                away_since = -1;
                show_back();
            } catch (const Failure& failure) {
                // The photos could not be handed over (the sending could not start): they wait
                // for the next try, so one bad moment never ends the watch.
                if (failed_starts++ == 0) failing_since = request.clock();
                next_try = request.clock() + service_retry_delay(request.clock() - failing_since);
                show_lost(next_try, failure.what());
            }
            next_service_look = request.clock() + options.service_look_every_seconds;
        }
        // At rest nothing else would notice the service gone.
        if (held.empty() && request.clock() >= next_service_look) {
            bool away = false;
            try {
                away = health_check_fails_as_outage(request.settings, cancelled);
            } catch (const Cancelled&) {
                break;
            }
            const double now = request.clock();
            if (away) {
                if (away_since < 0) away_since = now;
                next_service_look = now + service_retry_delay(now - away_since);
                show_lost(next_service_look, CANNOT_REACH_SERVICE);
            } else {
                away_since = -1;
                next_service_look = now + options.service_look_every_seconds;
                show_back();
            }
        }
        if (cancelled()) break;
        const std::optional<fs::path> incomplete = settled.incomplete();
        tally.set_waiting_for(incomplete ? relative_name(*incomplete, folder) : std::string());
        tally.report(progress::Status{});
        const double slice = std::max(0.01, options.cancel_poll_seconds);
        if (tally.under_way()) {
            // Photos are being sent: the watch looks on at each one's end (or after a slice),
            // taking the file system's news as it comes.
            tally.take_ended(slice);
            if (events.active() && events.wait(0) != EventNews::Heard::nothing) news = true;
            continue;
        }
        if (events.active()) {
            double wait =
                settled.settling() ? options.settle_look_seconds : options.look_every_seconds;
            if (!held.empty()) wait = std::min(wait, std::max(0.0, next_try - request.clock()));
            // A photo its writer is done with is looked at at once; one being written, within
            // the settle look's time (a long copy raises an event at every write).
            double until = request.clock() + wait;
            for (double left = wait; left > 0 && !cancelled(); left = until - request.clock()) {
                const EventNews::Heard heard = events.wait(std::min(slice, left));
                if (heard == EventNews::Heard::finished) {
                    news = true;
                    break;
                }
                if (heard == EventNews::Heard::changed && !news) {
                    news = true;
                    until = std::min(until, request.clock() + options.settle_look_seconds);
                }
            }
            settled.set_settle_seconds(settle_seconds());
            continue;
        }
        for (double left = options.look_every_seconds; left > 0 && !cancelled(); left -= slice) {
            request.sleep(std::min(slice, left));
        }
    }
    return tally.finish();
}

}  // namespace lumora
