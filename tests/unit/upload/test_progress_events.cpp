// Every event's log line, its name in lumora-upload's JSON and its JSON members, exactly as the
// window, the terminal and scripts have always read them; the table names every event once.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/upload/progress_json.h"
#include "core/upload/progress_lines.h"

namespace lumora {
namespace {

namespace p = progress;

// One event with everything it should turn into. A line of nullopt means the event makes no line.
struct EventCase {
    ProgressEvent event;
    std::string name;
    std::optional<std::string> line;
    Json members;  // the event's own JSON members ("file", "other_file", "error")
};

// The lines mix the event's own values with those of figures_under_way(). SkippingUploaded{7}
// brings the 7 remaining, while the 1 skipped comes from the figures; Starting{7, 3} brings 7 and
// 3, while the 10 found is the run's total. CompressingFile counts the photo being taken up, so 4
// done reads [5/10]. Sizes divide by 1048576: 5000000 bytes are 4.77 MB.
std::vector<EventCase> every_event() {
    // An empty object, so that an event without members of its own is also checked for having none
    // of the three.
    const Json none = Json::object();
    return {
        {p::Status{}, "status", std::nullopt, none},
        {p::NoImages{}, "no_images", "No image files found in the selected folder.", none},
        {p::CheckingUploaded{}, "checking_uploaded",
         "Checking already-uploaded photos (skip duplicates on retry)...", none},
        {p::SkippingUploaded{7}, "skipping_uploaded",
         "Skipping 1 already-uploaded file(s); 7 remaining.", none},
        {p::NothingNew{}, "nothing_new",
         "Nothing new to upload — all selected files were already uploaded.", none},
        {p::NameCollision{"b/IMG_1.jpg", "a/IMG_1.jpg"},
         "name_collision",
         "Same file name twice: a/IMG_1.jpg is sent, b/IMG_1.jpg is not (the event keeps one "
         "photo per name).",
         {{"file", "b/IMG_1.jpg"}, {"other_file", "a/IMG_1.jpg"}}},
        {p::ScalingBanner{*upload_quality("3mb"), 7}, "scaling_banner",
         "Scaling down the Images to 3 MB as per the Event configuration (7 photo(s))…", none},
        {p::Starting{7, 3}, "starting",
         "Found 10 image(s). Uploading 7 with 3 parallel worker(s)...", none},
        {p::WorkersCapped{40, 16}, "workers_capped",
         "UPLOAD_WORKERS is 40; using 16 parallel workers, the most this tool runs at once.", none},
        {p::Scaling{"big.png", 5000000, upload_quality("2mb")},
         "scaling",
         "Scaling big.png (4.8 MB → 2 MB)…",
         {{"file", "big.png"}}},
        {p::Scaled{"big.png", 5000000, 2000000},
         "scaled",
         "Scaled big.png: 4.77 MB → 1.91 MB",
         {{"file", "big.png"}}},
        {p::FileUploaded{"sub/IMG_1.jpg"},
         "file_uploaded",
         "[4/10] OK — sub/IMG_1.jpg (2 uploaded, 1 failed, 1 skipped)",
         {{"file", "sub/IMG_1.jpg"}}},
        {p::FileFailed{"sub/IMG_1.jpg", "HTTP 502"},
         "file_failed",
         "[4/10] FAIL — sub/IMG_1.jpg: HTTP 502 (2 uploaded, 1 failed, 1 skipped)",
         {{"file", "sub/IMG_1.jpg"}, {"error", "HTTP 502"}}},
        {p::ConnectionLost{"Couldn't connect to server"},
         "connection_lost",
         "Connection lost — Couldn't connect to server. Waiting for the service; the upload "
         "carries on when it answers.",
         {{"error", "Couldn't connect to server"}}},
        {p::ConnectionBack{}, "connection_back", "Connection back — carrying on with the upload.",
         none},
        {p::StoredAnswerLost{"IMG_1.jpg"},
         "stored_answer_lost",
         "IMG_1.jpg was stored; its answer was lost, so it is not sent again.",
         {{"file", "IMG_1.jpg"}}},
        {p::NameTaken{"IMG_1.jpg", "IMG_1 (2).jpg"},
         "name_taken",
         "Different photo, same name: the event already holds another photo named IMG_1.jpg; "
         "this one is not sent.",
         {{"file", "IMG_1.jpg"}, {"other_file", "IMG_1 (2).jpg"}}},
        {p::Renamed{"IMG_1.jpg", "IMG_1 (2).jpg", "a.jpg has that name."},
         "renamed",
         "IMG_1.jpg goes as IMG_1 (2).jpg: a.jpg has that name.",
         {{"file", "IMG_1.jpg"},
          {"other_file", "IMG_1 (2).jpg"},
          {"error", "a.jpg has that name."}}},
        {p::Notice{"Removed 2 leftover file(s)."},
         "notice",
         "Removed 2 leftover file(s).",
         {{"error", "Removed 2 leftover file(s)."}}},
        {p::DriveNoImages{}, "drive_no_images", "No image files found in that Google Drive folder.",
         none},
        {p::DriveNothingNew{}, "drive_nothing_new",
         "Nothing new to import — all selected Drive files were already uploaded.", none},
        {p::DriveDownloading{7, 3}, "drive_downloading",
         "Downloading 7 Google Drive photo(s) to this PC (3 at a time), then uploading like a "
         "local folder…",
         none},
        {p::FileDownloaded{"sub/IMG_1.jpg"},
         "file_downloaded",
         "[3/9] Downloaded sub/IMG_1.jpg",
         {{"file", "sub/IMG_1.jpg"}}},
        {p::DownloadFailed{"sub/IMG_1.jpg", "HTTP 502"},
         "download_failed",
         "[3/9] FAIL download — sub/IMG_1.jpg: HTTP 502",
         {{"file", "sub/IMG_1.jpg"}, {"error", "HTTP 502"}}},
        {p::DriveNoneDownloaded{}, "drive_none_downloaded",
         "No photos were downloaded from Google Drive.", none},
        {p::DriveDownloaded{7}, "drive_downloaded",
         "Download complete (7 file(s) on this PC); each is uploaded as soon as it lands…", none},
        {p::FolderUnreadable{"closed", "Cannot read the folder closed: Permission denied"},
         "folder_unreadable",
         "Cannot read the folder closed: Permission denied",
         {{"file", "closed"}, {"error", "Cannot read the folder closed: Permission denied"}}},
        {p::WatchStarted{"/photos/event"}, "watch_started",
         "Watching /photos/event for new photos; each is uploaded once it is completely "
         "written.",
         none},
        {p::RemovedBeforeSent{"IMG_1.jpg"},
         "removed_before_sent",
         "IMG_1.jpg was removed before it was sent.",
         {{"file", "IMG_1.jpg"}}},
        {p::ChangedAfterSent{"IMG_1.jpg"},
         "changed_after_sent",
         "IMG_1.jpg changed after it was sent; once it is still, it is checked against the "
         "event's copy.",
         {{"file", "IMG_1.jpg"}}},
        {p::WatchedFolderGone{}, "watched_folder_gone",
         "The watched folder is gone; waiting for it to return.", none},
        {p::WatchedFolderBack{}, "watched_folder_back",
         "The watched folder is back; watching it again.", none},
        {p::CompressNoImages{}, "compress_no_images",
         "No image files found in the selected source folder.", none},
        {p::CompressStarting{"2mb"}, "compress_starting", "Compressing 10 image(s) to 2MB…", none},
        {p::CompressingFile{"holiday/IMG_1.PNG"},
         "compressing_file",
         "[5/10] holiday/IMG_1.PNG",
         {{"file", "holiday/IMG_1.PNG"}}},
        {p::FileCompressed{"holiday/IMG_1.PNG", 900, 300},
         "file_compressed",
         std::nullopt,
         {{"file", "holiday/IMG_1.PNG"}}},
        {p::CompressSkipped{"2_empty.jpg", "The file is empty."},
         "compress_skipped",
         "Skipped 2_empty.jpg: The file is empty.",
         {{"file", "2_empty.jpg"}, {"error", "The file is empty."}}},
        {p::LibraryWarnings{"IMG_1.jpg", 12, "VIPS: premature end of data segment"},
         "library_warnings",
         std::nullopt,
         {{"file", "IMG_1.jpg"}}},
    };
}

// The run's counts and the downloads' counts differ on purpose of telling them apart: an upload
// line must read [4/10] and a download line [3/9], so a line that took the wrong set would show.
RunFigures figures_under_way() {
    RunFigures figures;
    // The phase stays at Sending for every row, the compression and watch events too: the kind of
    // event chooses the line, not the phase.
    figures.phase = RunPhase::Sending;
    // The 4 done are made up of 2 uploaded, 1 failed and 1 skipped, which is the bracket at the
    // end of the upload lines.
    figures.counts = RunCounts{4, 10, 2, 1, 1};
    figures.downloads = RunCounts{3, 9, 0, 1, 0};
    return figures;
}

TEST(ProgressEvents, EachEventHasItsLineItsJsonNameAndItsMembers) {
    // Holds the variant index of each row's event, to be compared at the end with the number of
    // alternatives in ProgressEvent.
    std::set<std::size_t> kinds;
    for (const EventCase& c : every_event()) {
        SCOPED_TRACE(c.name);
        kinds.insert(c.event.index());
        const ProgressRecord record{c.event, figures_under_way()};
        // Both sides are optional, so an event without a line must give nothing at all; an empty
        // string would fail.
        EXPECT_EQ(format_progress_line(record), c.line);

        const Json json = progress_record_json(record);
        EXPECT_EQ(json["type"], "progress");
        EXPECT_EQ(json["event"], c.name);
        // This is the run's own count for every event. The download events also carry 4 here,
        // although their line shows the downloads' 3.
        EXPECT_EQ(json["done"], 4);
        for (const char* member : {"file", "other_file", "error"}) {
            // Checks absence as well as presence, so a member the event should not have fails too.
            // It is asserted first because the value is read only when both sides have it.
            ASSERT_EQ(json.contains(member), c.members.contains(member)) << member;
            if (c.members.contains(member)) {
                EXPECT_EQ(json[member], c.members[member]) << member;
            }
        }
        // An event without a line leaves the member out rather than giving it an empty text, so a
        // reader has to ask whether it is there.
        ASSERT_EQ(json.contains("line"), c.line.has_value());
        if (c.line) {
            EXPECT_EQ(json["line"], *c.line);
        }
    }
    // A new event without a row here is a gap in this table.
    EXPECT_EQ(kinds.size(), std::variant_size_v<ProgressEvent>);
}

// Goes through the same table, so a new event added there is checked here as well and must not be
// for the log alone unless this test says so.
TEST(ProgressEvents, OnlyTheLibrarysWarningsAreForTheRunLogAlone) {
    for (const EventCase& c : every_event()) {
        const ProgressRecord record{c.event, figures_under_way()};
        // Picks the one exception by its JSON name; renaming that row means changing this line
        // too.
        const bool log_only = c.name == "library_warnings";
        EXPECT_EQ(is_run_log_only(record), log_only) << c.name;
        // For the other events the run log has the same line as the window, and none where there
        // is none, as for status. The library's warnings have no progress line but do have a log
        // line, so their row's nullopt cannot be compared here.
        if (!log_only) {
            EXPECT_EQ(format_run_log_line(record), c.line) << c.name;
        }
    }
    // The figures are left at their defaults because this line takes everything from the event:
    // the file, the 12 warnings and the text.
    const ProgressRecord warned{p::LibraryWarnings{"IMG_1.jpg", 12, "VIPS: premature end"}, {}};
    EXPECT_EQ(format_run_log_line(warned),
              "IMG_1.jpg: the image library warned 12 time(s) while reading it: VIPS: premature "
              "end");
}

// The figures' members come after the event's names, and a watch's photo still being written
// shows beside them.
TEST(ProgressEvents, JsonKeepsItsMemberOrder) {
    // Starts from the usual figures and adds a photo still being written, since waiting_for is one
    // of the members whose place is checked.
    RunFigures figures = figures_under_way();
    figures.waiting_for = "IMG_2.jpg";
    // FileFailed brings a file and an error but no other photo, which is why other_file is missing
    // from the expected list. The figures are moved in and must not be read after this.
    const Json json =
        progress_record_json({p::FileFailed{"sub/IMG_1.jpg", "HTTP 502"}, std::move(figures)});
    std::vector<std::string> keys;
    // Collects the keys in the order the object gives them. Looking members up by name, as the
    // test above does, would not notice two that changed places.
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    // The rates, the retry time and the time left are listed though nothing here sets them: a
    // figure not yet known keeps its place. Of the names that depend on the event or the watch,
    // file comes before waiting_for and error after it, with the finished line last. A new member
    // has to be added here at its exact place.
    const std::vector<std::string> expected = {"type",
                                               "event",
                                               "phase",
                                               "done",
                                               "total",
                                               "uploaded",
                                               "failed",
                                               "skipped",
                                               "bytes_sent",
                                               "bytes_to_send",
                                               "in_flight",
                                               "elapsed_seconds",
                                               "connection",
                                               "retry_in_seconds",
                                               "lost_for_seconds",
                                               "bytes_per_second",
                                               "photos_per_second",
                                               "seconds_left",
                                               "file",
                                               "waiting_for",
                                               "error",
                                               "line"};
    EXPECT_EQ(keys, expected);
}

}  // namespace
}  // namespace lumora
