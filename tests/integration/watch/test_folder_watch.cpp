// A watched folder against the local service: photos arriving during the watch go up once each
// and only whole, new subfolders are followed, names on the service are skipped, a later photo
// of a taken name fails, and a service that goes away for a while loses nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/net/service.h"
#include "core/upload/progress_lines.h"
#include "core/watch/folder_watch.h"
#include "support/devserver_fixture.h"
#include "support/fake_time.h"
#include "support/permission_bound.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/upload_recorders.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::SizeIs;

const std::string EVENT = "12345678";
const std::string EMAIL = "ph@example.com";
const std::string SEP(1, fs::path::preferred_separator);
constexpr double LOOK_EVERY = 2.0;

Json validation_with(const std::vector<std::string>& uploaded = {}) {
    return {{"event_name", "Test Event"},
            {"photographer_name", "Pat Photographer"},
            {"photo_quality", "2mb"},
            {"uploaded_filenames", uploaded}};
}

// The status line of a lost connection: the outage's time and the countdown to the next try.
// (gtest's own regular expressions, on Windows, have no character classes.)
bool says_lost_with_countdown(const std::string& line) {
    static const std::regex lost("Connection lost [0-9]+:[0-9][0-9] — retrying in .*");
    return std::regex_match(line, lost);
}

// Runs a watch whose looks are numbered: before look n the script's step n runs (files
// dropped, the service stopped…); the watch is cancelled at the look `last_look`.
class FolderWatch : public ::testing::Test {
  protected:
    // `events`: the file system's news the watch gets; none: periodic looks on the test's clock.
    UploadSummary watch(int last_look, const Json& validation = validation_with(),
                        FileEventsFn events = {}) {
        UploadRunRequest request;
        request.assignment = read_assignment(validation, EVENT, EMAIL);
        request.progress = [this](const ProgressRecord& record) {
            {
                std::lock_guard lock(records_mutex);
                records.push_back(record);
            }
            progress_lines_to(lines.callback())(record);
            if (on_record) on_record(record);
        };
        request.cancel_check = [this] { return cancel.load(); };
        request.settings = server.settings();
        request.settings.upload_workers = 2;
        request.settings.upload_retries = 0;
        request.sleep = time.sleep();
        request.clock = time.clock();
        int look = 0;
        time.on_sleep = [&](double seconds) {
            if (on_any_sleep) on_any_sleep();
            if (seconds != LOOK_EVERY) return;  // a wait inside a batch
            ++look;
            if (auto step = script.find(look); step != script.end()) step->second();
            if (look >= last_look) cancel = true;
        };
        WatchOptions options;
        options.look_every_seconds = LOOK_EVERY;
        options.settle_seconds = LOOK_EVERY;
        options.cancel_poll_seconds = LOOK_EVERY;  // one sleep per look
        options.file_events = std::move(events);
        options.service_look_every_seconds = service_look_every;
        return watch_folder(folder.path(), request, options);
    }
    // Stops the service at look `look` and starts it again `seconds` later on the run's clock.
    void stop_service_for(int look, double seconds) {
        script[look] = [this] {
            server.stop();
            stopped_at = time.now();
        };
        on_any_sleep = [this, seconds] {
            if (stopped_at && time.now() >= *stopped_at + seconds) {
                stopped_at.reset();
                server.restart();
            }
        };
    }
    std::map<std::string, int> sent_counts() const {
        std::map<std::string, int> counts;
        for (const auto& entry : server.requests(UPLOAD_FILE_PATH)) {
            ++counts[entry["file_name"].get<std::string>()];
        }
        return counts;
    }
    std::string stored(const std::string& name) const {
        return testing::read_file(server.data_dir() / EVENT / EMAIL / name);
    }

    testing::DevServer server;
    testing::TempFolder folder;
    testing::LineRecorder lines;
    testing::FakeTime time;
    std::atomic<bool> cancel{false};
    std::mutex records_mutex;
    std::vector<ProgressRecord> records;
    std::map<int, std::function<void()>> script;
    std::function<void()> on_any_sleep;  // also the waits inside a batch
    std::function<void(const ProgressRecord&)> on_record;
    double service_look_every = WatchOptions{}.service_look_every_seconds;
    std::optional<double> stopped_at;  // while the service is stopped
};

TEST_F(FolderWatch, PhotosArrivingDuringTheWatchGoUpOnceEachSubfoldersIncluded) {
    testing::write_file(folder / "a.jpg", testing::make_jpeg(64, 48));
    script[2] = [&] { testing::write_file(folder / "b.jpg", testing::make_jpeg(64, 48)); };
    script[4] = [&] {
        testing::write_file(folder / "new_card" / "c.png", testing::make_png(40, 30));
        testing::write_file(folder / "notes.txt", "not a photo");
    };
    script[7] = [&] { testing::write_file(folder / "d.jpg", testing::make_jpeg(64, 48)); };

    const UploadSummary summary = watch(12);

    EXPECT_EQ(sent_counts(),
              (std::map<std::string, int>{{"a.jpg", 1}, {"b.jpg", 1}, {"c.png", 1}, {"d.jpg", 1}}));
    EXPECT_EQ(summary.uploaded, 4);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.total_files, 4);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.event_name, "Test Event");
    // The watch speaks like one run: its opening lines once, photo lines counted throughout.
    EXPECT_THAT(lines.starting_with("Watching "), SizeIs(1));
    EXPECT_THAT(lines.starting_with("Checking already-uploaded"), SizeIs(1));
    EXPECT_THAT(lines.lines(), Contains("[4/4] OK — d.jpg (4 uploaded, 0 failed, 0 skipped)"));
    EXPECT_THAT(lines.lines(),
                Contains("[3/3] OK — new_card" + SEP + "c.png (3 uploaded, 0 failed, 0 skipped)"));
}

TEST_F(FolderWatch, PhotoWrittenInChunksIsSentOnlyWhole) {
    const std::string whole = testing::make_jpeg(400, 300);
    const std::size_t third = whole.size() / 3;
    const auto append = [&](std::size_t from, std::size_t to) {
        std::ofstream out(folder / "slow.jpg", std::ios::binary | std::ios::app);
        out.write(whole.data() + from, static_cast<std::streamsize>(to - from));
    };
    script[1] = [&] { append(0, third); };
    script[2] = [&] { append(third, 2 * third); };
    script[3] = [&] { append(2 * third, whole.size()); };

    const UploadSummary summary = watch(8);

    EXPECT_EQ(sent_counts(), (std::map<std::string, int>{{"slow.jpg", 1}}));
    EXPECT_EQ(stored("slow.jpg"), whole);
    EXPECT_EQ(summary.uploaded, 1);
}

TEST_F(FolderWatch, NamesOnTheServiceAreSkippedAndALaterPhotoOfATakenNameFails) {
    testing::write_file(folder / "old.jpg", testing::make_jpeg(64, 48));
    testing::write_file(folder / "card1" / "IMG_1.jpg", testing::make_jpeg(64, 48));
    script[3] = [&] {
        testing::write_file(folder / "card2" / "IMG_1.jpg", testing::make_jpeg(80, 60));
    };

    const UploadSummary summary = watch(7, validation_with({"old.jpg"}));

    EXPECT_EQ(sent_counts(), (std::map<std::string, int>{{"IMG_1.jpg", 1}}));
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.failed, 1);
    ASSERT_THAT(summary.failures, SizeIs(1));
    EXPECT_EQ(summary.failures[0].filename, "card2" + SEP + "IMG_1.jpg");
    EXPECT_THAT(summary.failures[0].error, HasSubstr("card1" + SEP + "IMG_1.jpg"));
}

TEST_F(FolderWatch, ServiceAwayForAWhileLosesNothing) {
    testing::write_file(folder / "a.jpg", testing::make_jpeg(64, 48));
    script[3] = [&] { testing::write_file(folder / "b.jpg", testing::make_jpeg(64, 48)); };
    // The service comes back 20 s (on the run's clock) after it went away.
    stop_service_for(2, 20);

    const UploadSummary summary = watch(20);

    EXPECT_EQ(server.store_counts(), (std::map<std::string, int>{{"a.jpg", 1}, {"b.jpg", 1}}));
    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_THAT(lines.starting_with("Connection lost — "), SizeIs(1));
    EXPECT_THAT(lines.lines(), Contains("Connection back — carrying on with the upload."));
    // While the service was away the status line said so, with the outage's time and countdown.
    std::lock_guard lock(records_mutex);
    bool shown_lost = false;
    for (const ProgressRecord& record : records) {
        if (record.figures.connection == ConnectionState::Lost && record.figures.retry_in_seconds) {
            shown_lost = true;
            EXPECT_TRUE(says_lost_with_countdown(format_status_line(record.figures)))
                << format_status_line(record.figures);
        }
    }
    EXPECT_TRUE(shown_lost);
}

TEST_F(FolderWatch, ServiceAwayDuringAnIdleWatchShowsOnItsLine) {
    // Nothing to send: only the watch's own looks at the service can see it go and come back.
    service_look_every = 3 * LOOK_EVERY;
    stop_service_for(2, 30);

    watch(30);

    EXPECT_THAT(lines.starting_with("Connection lost — "), SizeIs(1));
    EXPECT_THAT(lines.lines(), Contains("Connection back — carrying on with the upload."));
    std::lock_guard lock(records_mutex);
    bool shown_lost = false;
    for (const ProgressRecord& record : records) {
        if (!is_event<progress::Status>(record.event) ||
            record.figures.connection != ConnectionState::Lost)
            continue;
        shown_lost = true;
        EXPECT_TRUE(says_lost_with_countdown(format_status_line(record.figures)))
            << format_status_line(record.figures);
    }
    EXPECT_TRUE(shown_lost);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(format_status_line(records.back().figures).rfind("Watching", 0), 0u)
        << format_status_line(records.back().figures);
}

TEST_F(FolderWatch, StatusSaysWhatArrivedAndWhen) {
    testing::write_file(folder / "a.jpg", testing::make_jpeg(64, 48));

    watch(6);

    std::lock_guard lock(records_mutex);
    ASSERT_FALSE(records.empty());
    const ProgressRecord& last = records.back();
    EXPECT_EQ(last.figures.phase, RunPhase::Watching);
    EXPECT_EQ(format_status_line(last.figures).rfind("Watching — 1 uploaded, 0 failed, last ", 0),
              0u)
        << format_status_line(last.figures);
}

// Writers that pause for longer than the settle time (a camera's Wi-Fi, a slow card reader): the
// photo has stopped changing but is not whole, so it waits, and goes out whole.
TEST_F(FolderWatch, PausingWritersAreWaitedForAndEveryPhotoIsStoredWhole) {
    const std::vector<int> pauses_in_looks = {1, 3, 15};  // 2 s, 6 s and 30 s
    std::map<std::string, std::string> wholes;
    for (int pause : pauses_in_looks) {
        const std::string name = "pause" + std::to_string(pause) + ".jpg";
        const std::string whole = testing::make_jpeg(300 + pause, 200);
        wholes[name] = whole;
        const std::size_t half = whole.size() / 2;
        script[1] = [&, before = script[1], name, whole, half] {
            if (before) before();
            testing::write_file(folder / name, whole.substr(0, half));
        };
        script[1 + pause] = [&, before = script[1 + pause], name, whole, half] {
            if (before) before();
            std::ofstream(folder / name, std::ios::binary | std::ios::app) << whole.substr(half);
        };
    }

    const UploadSummary summary = watch(22);

    EXPECT_EQ(summary.uploaded, 3);
    EXPECT_EQ(summary.failed, 0);
    for (const auto& [name, whole] : wholes) {
        EXPECT_EQ(sent_counts()[name], 1) << name;
        EXPECT_EQ(stored(name), whole) << name;
    }
    std::lock_guard lock(records_mutex);
    const bool waiting_shown = std::any_of(records.begin(), records.end(), [](const auto& record) {
        return format_status_line(record.figures).find("waiting for pause15.jpg to be complete") !=
               std::string::npos;
    });
    EXPECT_TRUE(waiting_shown);
}

// A photo culled while its batch was under way fails alone; the watch goes on sending.
TEST_F(FolderWatch, PhotoCulledDuringItsBatchNeverWedgesTheWatch) {
    testing::write_file(folder / "a.jpg", testing::make_jpeg(64, 48));
    testing::write_file(folder / "culled.jpg", testing::make_jpeg(64, 48));
    bool culled = false;
    on_record = [&](const ProgressRecord& record) {
        if (is_event<progress::CheckingUploaded>(record.event) && !culled) {
            culled = true;
            fs::remove(folder / "culled.jpg");
        }
    };
    script[5] = [&] { testing::write_file(folder / "later.jpg", testing::make_jpeg(64, 48)); };

    const UploadSummary summary = watch(9);

    EXPECT_TRUE(culled);
    EXPECT_EQ(server.store_counts(), (std::map<std::string, int>{{"a.jpg", 1}, {"later.jpg", 1}}));
    EXPECT_THAT(lines.starting_with("Connection lost"), SizeIs(0));
    EXPECT_EQ(summary.uploaded, 2);
}

// A photo removed while its batch waits for the service to come back is dropped with a line, not
// sent and not counted; the others go once the service is back.
TEST_F(FolderWatch, PhotoRemovedWhileItsBatchWaitsIsDroppedWithALine) {
    testing::write_file(folder / "a.jpg", testing::make_jpeg(64, 48));
    testing::write_file(folder / "gone.jpg", testing::make_jpeg(64, 48));
    server.stop();
    const double started = time.now();
    bool restarted = false;
    on_any_sleep = [&] {
        if (time.now() >= started + 6) fs::remove(folder / "gone.jpg");
        if (time.now() >= started + 10 && !restarted) {
            restarted = true;
            server.restart();
        }
    };

    const UploadSummary summary = watch(30);

    EXPECT_EQ(server.store_counts(), (std::map<std::string, int>{{"a.jpg", 1}}));
    EXPECT_THAT(lines.lines(), Contains("gone.jpg was removed before it was sent."));
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.total_files, 1);
}

// The watched folder removed (a card ejected) and back: said both ways, and a photo that arrives
// after its return goes within the usual settle time, not after the next whole look.
TEST_F(FolderWatch, WatchedFolderGoneAndBackIsSaidAndNewPhotosGoSoon) {
    testing::write_file(folder / "a.jpg", testing::make_jpeg(64, 48));
    script[3] = [&] { fs::remove_all(folder.path()); };
    script[5] = [&] { testing::write_file(folder / "b.jpg", testing::make_jpeg(64, 48)); };

    watch(8);

    EXPECT_EQ(server.store_counts(), (std::map<std::string, int>{{"a.jpg", 1}, {"b.jpg", 1}}));
    EXPECT_THAT(lines.lines(), Contains("The watched folder is gone; waiting for it to return."));
    EXPECT_THAT(lines.lines(), Contains("The watched folder is back; watching it again."));
}

TEST_F(FolderWatch, UnreadableSubfolderIsReportedOnceAsARunReportsIt) {
    testing::write_file(folder / "a.jpg", testing::make_jpeg(64, 48));
    testing::write_file(folder / "closed" / "b.jpg", testing::make_jpeg(64, 48));
    fs::permissions(folder / "closed", fs::perms::none);
    UploadSummary summary;
    testing::run_bound_by_permissions([&] { summary = watch(6); });
    fs::permissions(folder / "closed", fs::perms::owner_all);

    EXPECT_THAT(lines.starting_with("Cannot read the folder closed: "), SizeIs(1));
    ASSERT_THAT(summary.unreadable_folders, SizeIs(1));
    EXPECT_EQ(summary.unreadable_folders[0].filename, "closed");
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.failed, 0);
}

// A photo edited after it was sent is said to have changed and is checked against the event's
// copy once it is still (without a ledger the name alone decides: it is there).
TEST_F(FolderWatch, PhotoChangedAfterItWasSentIsReported) {
    testing::write_file(folder / "a.jpg", testing::make_jpeg(64, 48));
    script[4] = [&] { testing::write_file(folder / "a.jpg", testing::make_jpeg(80, 60)); };

    // A file changed in place leaves its folder's time alone: the next whole look sees it.
    const UploadSummary summary = watch(20);

    EXPECT_THAT(lines.starting_with("a.jpg changed after it was sent"), SizeIs(1));
    EXPECT_EQ(sent_counts(), (std::map<std::string, int>{{"a.jpg", 1}}));
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.skipped, 1);
}

// The file system's news as a test tells it: `script` gives the news of each wait (counted from
// 1); a wait without news lets the whole time pass on the test's clock.
class ScriptedEvents : public FileEventSource {
  public:
    ScriptedEvents(testing::FakeTime& time, std::function<FileEventBatch(int)> script,
                   bool tells_when_closed = false)
        : time_(time), script_(std::move(script)), tells_when_closed_(tells_when_closed) {}
    FileEventBatch wait(double seconds) override {
        FileEventBatch batch = script_(++waits_);
        if (batch.events.empty() && !batch.look_again && !batch.ended) time_.sleep()(seconds);
        return batch;
    }
    bool tells_when_closed() const override { return tells_when_closed_; }

  private:
    testing::FakeTime& time_;
    std::function<FileEventBatch(int)> script_;
    bool tells_when_closed_;
    int waits_ = 0;
};

// A photo goes as soon as the file system says its writer is done with it; where the system tells
// no close, a short quiet time after its last change; either way it is never taken half, nor at
// the close of a writer that made the file at its full size before writing it.
TEST_F(FolderWatch, WithFileEventsAPhotoGoesOnceItsWriterIsDoneWithIt) {
    struct Case {
        const char* what;
        bool closed;
        double least_seconds;  // from the last byte written to stored, on the watch's clock
        double most_seconds;
    };
    const WatchOptions defaults;
    const std::vector<Case> cases = {
        {"closed by its writer", true, 0, 0},
        {"no close told", false, defaults.quiet_seconds,
         defaults.quiet_seconds + defaults.settle_look_seconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string(c.closed ? "closed" : "quiet") + ".jpg";
        const std::string whole = testing::make_jpeg(400, 300);
        double written_at = -1;
        double stored_at = -1;
        on_record = [&](const ProgressRecord& record) {
            const auto* uploaded = std::get_if<progress::FileUploaded>(&record.event);
            if (uploaded != nullptr && uploaded->file == name) {
                stored_at = time.now();
                cancel = true;
            }
        };
        const auto script = [&](int wait) {
            FileEventBatch batch;
            if (wait == 2) {
                // Made at its full size, closed, to be written later: no photo yet.
                testing::write_file(folder / name, std::string(whole.size(), '\0'));
                batch.events.push_back({folder / name, c.closed});
            } else if (wait == 3) {
                // Half the photo first: its format's end is missing, so it never goes yet.
                testing::write_file(folder / name, whole.substr(0, whole.size() / 2));
                batch.events.push_back({folder / name, c.closed});
            } else if (wait == 5) {
                testing::write_file(folder / name, whole);
                written_at = time.now();
                batch.events.push_back({folder / name, c.closed});
            } else if (wait > 400) {
                cancel = true;  // never reached when the photo goes
            }
            return batch;
        };
        const UploadSummary summary = watch(1000, validation_with(), [&](const fs::path&) {
            return std::make_unique<ScriptedEvents>(time, script, c.closed);
        });

        EXPECT_EQ(summary.uploaded, 1);
        EXPECT_EQ(summary.failed, 0);
        EXPECT_EQ(stored(name), whole);
        EXPECT_GE(stored_at - written_at, c.least_seconds);
        EXPECT_LE(stored_at - written_at, c.most_seconds + 1e-9);
        cancel = false;
    }
}

// When the events end (the watched folder went away), the watch looks periodically again.
TEST_F(FolderWatch, WhenTheFileEventsEndTheWatchLooksPeriodically) {
    script[2] = [&] { testing::write_file(folder / "later.jpg", testing::make_jpeg(64, 48)); };
    const UploadSummary summary = watch(8, validation_with(), [&](const fs::path&) {
        return std::make_unique<ScriptedEvents>(time, [](int) {
            FileEventBatch batch;
            batch.ended = true;
            return batch;
        });
    });
    EXPECT_EQ(sent_counts(), (std::map<std::string, int>{{"later.jpg", 1}}));
    EXPECT_EQ(summary.uploaded, 1);
}

}  // namespace
}  // namespace lumora
