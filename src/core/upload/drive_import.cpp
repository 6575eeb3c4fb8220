#include "core/upload/drive_import.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/common/errors.h"
#include "core/common/path_text.h"
#include "core/common/stale_leftovers.h"
#include "core/net/http.h"
#include "core/net/query_connection.h"
#include "core/net/service.h"
#include "core/photo/image_files.h"
#include "core/upload/drive_download.h"
#include "core/upload/drive_downloads.h"
#include "core/upload/drive_link_text.h"
#include "core/upload/drive_record.h"
#include "core/upload/plan_handover.h"
#include "core/upload/run_reporter.h"
#include "core/upload/service_hold.h"
#include "core/upload/temp_folder.h"
#include "core/upload/upload_folder.h"

namespace lumora {
namespace fs = std::filesystem;

namespace {

constexpr double DRIVE_SCAN_TIMEOUT_SECONDS = 240;

// The member as text; empty when it is absent, null or an empty text. Refuses a member that is
// no text at all (a list or an object): the scan answer is malformed then.
std::string text_member(const Json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return "";
    if (found->is_array() || found->is_object()) {
        throw Failure("The service answered the Google Drive scan with a \"" + std::string(name) +
                      "\" that is not text.");
    }
    return json_to_text(*found);
}

// Tells the request's watcher that a temporary folder exists, and that it is gone when this
// notice goes away.
class TemporaryFolderNotice {
  public:
    using Watch = std::function<void(const fs::path&, bool)>;
    explicit TemporaryFolderNotice(Watch watch) : watch_(std::move(watch)) {}
    ~TemporaryFolderNotice() {
        if (watch_ && !folder_.empty()) watch_(folder_, false);
    }
    TemporaryFolderNotice(const TemporaryFolderNotice&) = delete;
    TemporaryFolderNotice& operator=(const TemporaryFolderNotice&) = delete;
    void made(const fs::path& folder) {
        folder_ = folder;
        if (watch_) watch_(folder_, true);
    }

  private:
    Watch watch_;
    fs::path folder_;
};

constexpr const char* DOWNLOAD_FOLDER_PREFIX = "lumo-drive-";

// Download folders of runs that were killed before they could remove them.
void remove_stale_download_folders(RunReporter& reporter) {
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    if (error) return;
    const std::size_t removed =
        remove_stale_leftovers(temporary, DOWNLOAD_FOLDER_PREFIX, "", false);
    if (removed == 0) return;
    reporter.report(progress::Notice{leftovers_removed_line(removed)});
}

// Which records the service holds already, by the run's own rule for names, each record known by
// its listed path and that path's base name. Nothing has been downloaded, so no bytes are
// compared (no ledger).
std::vector<bool> held_by_service(const std::vector<DriveRecord>& records,
                                  const std::set<std::string>& on_service) {
    RunFiles listed;
    for (const DriveRecord& record : records) {
        listed.push_back(path_from_text(record.listed_path), record.listed_path);
    }
    HandoverRules rules;
    rules.also_known_as = [&](std::size_t place) { return records[place].listed_path; };
    std::vector<bool> held(records.size(), false);
    for (const std::size_t place : plan_handover(listed, on_service, rules).skipped_at) {
        held[place] = true;
    }
    return held;
}

}  // namespace

DriveScan scan_drive_folder(const Settings& settings, std::string_view event_code,
                            std::string_view email, std::string_view folder_url,
                            const CancelFn& cancel) {
    HttpOptions options;
    options.timeout_seconds = DRIVE_SCAN_TIMEOUT_SECONDS;
    HttpConnection connection(options);
    if (cancel) connection.set_cancel_check(cancel);
    const std::string body = Json{
        {"event_code", trim_text(event_code)},
        {"email", trim_text(email)},
        {"folder_url",
         trim_text(folder_url)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    const HttpResponse answer = connection.post_json(api_base(settings) + DRIVE_SCAN_PATH, body);
    try {
        return drive_scan_result(answer);
    } catch (const Failure& failure) {
        // The service may quote the link it refused; its key or token goes no further.
        throw Failure(without_drive_link_secrets(failure.what(), folder_url));
    }
}

DriveScan drive_scan_result(const HttpResponse& answer) {
    if (answer.status == 404) throw Failure(DRIVE_SCAN_MISSING_MESSAGE);
    if (answer.status >= 400) throw Failure(format_error(answer));

    Json result;
    try {
        result = Json::parse(answer.body);
    } catch (const Json::exception& failure) {
        throw Failure(failure.what());
    }
    return read_drive_scan(result);
}

DriveScan read_drive_scan(const Json& answer) {
    if (!answer.is_object()) {
        throw Failure(
            "The service answered the Google Drive scan with something other than a JSON "
            "object.");
    }
    DriveScan scan;
    scan.folder_name = text_member(answer, "folder_name");
    scan.service_account_email = text_member(answer, "service_account_email");
    const auto images = answer.find("images");
    if (images == answer.end() || images->is_null()) return scan;
    if (!images->is_array()) {
        throw Failure(
            "The service answered the Google Drive scan without a readable image list "
            "(\"images\" is not a list).");
    }
    scan.images = read_drive_records(*images);
    return scan;
}

std::string drive_scan_message(const DriveScan& scan) {
    const std::string& account = scan.service_account_email;
    const std::string suffix = account.empty() ? "" : " System account: " + account + ".";
    const std::size_t count = scan.images.size();
    if (count == 0) {
        return "Scanned Google Drive folder \"" + scan.folder_name + "\": no image files found." +
               suffix;
    }
    return "Scanned Google Drive folder \"" + scan.folder_name + "\": " + std::to_string(count) +
           " image(s) including subfolders." + suffix;
}

UploadSummary upload_drive_images(const std::vector<DriveRecord>& records,
                                  const std::string& folder_name, const UploadRunRequest& request,
                                  const DownloadLimits& limits) {
    RunReporter reporter(request.progress, request.clock, request.pause);
    const auto elapsed = [&] { return reporter.elapsed(); };
    const auto cancelled = [&] { return request.cancel_check && request.cancel_check(); };

    // Without a usable photo quality nothing is requested or created.
    request.assignment.required_quality();

    UploadSummary summary = assignment_summary(request.assignment);
    summary.folder = "Google Drive \"" + folder_name + "\"";
    summary.total_files = static_cast<long long>(records.size());

    if (records.empty()) {
        reporter.report(progress::DriveNoImages{});
        summary.elapsed_seconds = elapsed();
        return summary;
    }

    // The names are asked once, here: the records the service holds are never downloaded, and
    // the run decides its photos by the same names.
    reporter.report(progress::CheckingUploaded{});
    const std::shared_ptr<QueryConnection> queries =
        request.queries ? request.queries : std::make_shared<QueryConnection>(request.settings);
    const auto uploaded_names = std::make_shared<const std::set<std::string>>(
        already_uploaded_names(*queries, request.assignment));

    std::vector<DriveRecord> pending;
    const std::vector<bool> held = held_by_service(records, *uploaded_names);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (held[i]) {
            ++summary.skipped;
        } else {
            pending.push_back(records[i]);
        }
    }
    const long long pending_count = static_cast<long long>(pending.size());
    reporter.set_counts({summary.skipped, summary.total_files, 0, 0, summary.skipped});
    if (summary.skipped > 0) reporter.report(progress::SkippingUploaded{pending_count});
    if (pending.empty()) {
        reporter.report(progress::DriveNothingNew{});
        summary.elapsed_seconds = elapsed();
        return summary;
    }

    const int workers = static_cast<int>(std::min<long long>(limits.workers, pending_count));
    reporter.report(progress::DriveDownloading{pending_count, workers});

    // From here on every way out removes the folder: explicitly below, by the destructor when a
    // failure leaves early (after the downloads, declared later, have stopped).
    // The caller hears of the folder while it exists (declared first, so it hears last).
    TemporaryFolderNotice notice(request.temporary_folder);
    remove_stale_download_folders(reporter);
    // The process id in the name lets a later run tell this folder, should this process be
    // killed, from one that is still in use.
    TemporaryFolder download_folder(DOWNLOAD_FOLDER_PREFIX + std::to_string(own_process_id()) +
                                    "-");
    notice.made(download_folder.path());
    reporter.set_phase(RunPhase::Downloading);
    reporter.set_downloads({0, pending_count, 0, 0, 0});

    // The run's photos are the records stored under an image file's name; the others are
    // downloaded all the same, and count nowhere.
    const std::vector<std::optional<std::string>> stored_as = assign_storage_paths(pending);
    std::vector<DriveDownloads::Item> items;
    std::vector<RunFile> photos;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        DriveDownloads::Item item{pending[i], stored_as[i], std::nullopt};
        const fs::path relative = stored_as[i] ? path_from_text(*stored_as[i]) : fs::path();
        if (stored_as[i] && is_image_file_name(relative.filename())) {
            item.run_index = photos.size();
            const fs::path file = download_folder.path() / relative;
            photos.push_back({file, relative_name(file, download_folder.path())});
        }
        items.push_back(std::move(item));
    }
    // One hold for the run: an outage met by a download and one met by an upload are the same.
    // It ends, as Cancel would end it, once the downloads stop: a failure that leaves the import
    // early never waits for the service.
    const DriveDownloads* running = nullptr;
    ServiceWaitSeams seams = run_wait_seams(request);
    seams.cancelled = [cancel = seams.cancelled, &running] {
        return cancel() || (running != nullptr && running->stopped());
    };
    ServiceHold hold(std::move(seams));
    DownloadLimits download_limits = limits;
    download_limits.workers = workers;
    DriveDownloads downloads(std::move(items), download_folder.path(), request, reporter, hold,
                             download_limits);
    running = &downloads;
    downloads.start();

    // The upload starts with the first photo that lands, and takes each later one as it lands.
    UploadSummary upload;
    if (downloads.wait_for_first_photo() && !cancelled()) {
        UploadRunRequest run = request;
        run.arriving = &downloads;
        run.service_hold = &hold;
        run.reporter = &reporter;
        run.queries = queries;
        run.names_asked = uploaded_names;
        // A failure of the import itself on a download thread ends the run as a Cancel would.
        run.cancel_check = [&] { return cancelled() || downloads.failed(); };
        upload = run_upload(photos, path_shown(download_folder.path()), run);
    }
    downloads.stop();
    downloads.rethrow_failure();
    const bool nothing_sent = upload.total_files == 0;
    if (nothing_sent && !cancelled()) reporter.report(progress::DriveNoneDownloaded{});
    download_folder.remove();

    summary.uploaded = upload.uploaded;
    summary.failed = static_cast<long long>(downloads.failures().size()) + upload.failed;
    summary.skipped += upload.skipped;
    summary.cancelled = upload.cancelled || cancelled();
    summary.failures = downloads.failures();
    summary.failures.insert(summary.failures.end(), upload.failures.begin(), upload.failures.end());
    summary.unreadable_folders = upload.unreadable_folders;
    summary.held_times = hold.times();
    summary.held_seconds = hold.seconds();
    summary.list_check_inconclusive = upload.list_check_inconclusive;
    summary.unconfirmed = upload.unconfirmed;
    summary.elapsed_seconds = elapsed();
    return summary;
}

}  // namespace lumora
