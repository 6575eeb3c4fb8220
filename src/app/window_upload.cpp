// Upload tab: the photo source, the folder choice, the Drive scan and the upload action.

#include <QFrame>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "app/path_text.h"
#include "app/photographer_app.h"
#include "core/common/size_limits.h"
#include "core/net/service.h"
#include "core/photo/image_files.h"
#include "core/startup/paths.h"
#include "core/upload/drive_import.h"
#include "core/upload/upload_folder.h"

namespace lumora {

namespace {

// The number of images below the folder, or the reason it cannot be read.
struct ImageCount {
    long long count = 0;
    std::optional<QString> error;
};

// Turns an exception from the search into text for the user. Callers must look at error first,
// because count is 0 both for a failed search and for a folder without images.
ImageCount count_images(const std::filesystem::path& folder) {
    try {
        return {static_cast<long long>(collect_image_files(folder).size()), std::nullopt};
    } catch (const std::exception& failure) {
        return {0, QString::fromStdString(failure.what())};
    }
}

QString found_line(long long count) {
    return QStringLiteral("%1 image file(s) found").arg(count);
}

QString drive_found_line(const QString& folder_name, long long count) {
    // The arg() call belongs to the last literal alone, so a folder name that itself contains "%1"
    // is shown as it is.
    return QStringLiteral("Google Drive \"") + folder_name +
           QStringLiteral("\": %1 image file(s) found (including subfolders)").arg(count);
}

// The event's name for the confirmation, as text.
QString event_name_of(const Json& validation) {
    // An answer without the field gives an empty name, and the question then reads: to ""?
    if (!validation.is_object() || !validation.contains("event_name")) return {};
    return QString::fromStdString(json_to_text(validation["event_name"]));
}

bool usable_quality(const std::string& key) {
    return upload_quality(key) != nullptr;
}

// Builds the question from two choices, the source and whether the key is "original". For 12 local
// photos and an event called Gala it starts: Upload 12 photo(s) to "Gala"?
QString confirmation_text(bool drive, long long count, const QString& event_name,
                          const std::string& quality_key) {
    const QString label = QString::fromStdString(photo_quality_label(quality_key));
    const QString n = QString::number(count);
    const bool original = quality_key == "original";
    if (drive) {
        const QString head = QStringLiteral("Import ") + n +
                             QStringLiteral(" Google Drive photo(s) to \"") + event_name +
                             QStringLiteral("\"?\n\n");
        return original ? head + QStringLiteral(
                                     "Photos will upload at original size (no "
                                     "scaling). Already-uploaded names are skipped.")
                        : head + QStringLiteral("Photos will be scaled to ≤") + label +
                              QStringLiteral(
                                  " as per the event configuration, then uploaded. "
                                  "Already-uploaded names are skipped.");
    }
    const QString head = QStringLiteral("Upload ") + n + QStringLiteral(" photo(s) to \"") +
                         event_name + QStringLiteral("\"?\n\n");
    return original ? head + QStringLiteral("Photos will upload at original size (no scaling).")
                    : head + QStringLiteral("Photos will be scaled to ≤") + label +
                          QStringLiteral(" as per the event configuration before upload.");
}

}  // namespace

// Brings the card in line with the selected source: the visible panel, the count line and the
// upload button. It changes neither the chosen folder nor the scanned images, so switching back
// and forth loses nothing.
void PhotographerDesktopApp::sync_upload_source_ui() {
    // Both panels sit in the same slot of the Photos card, so showing one in place of the
    // other keeps it under the Source row and above the file-count line.
    if (using_drive()) {
        upload_local_frame->hide();
        upload_drive_frame->show();
        if (drive_images.is_array() && !drive_images.empty()) {
            file_count_var.set(drive_found_line(QString::fromStdString(drive_folder_name),
                                                static_cast<long long>(drive_images.size())));
        } else {
            file_count_var.set(
                QStringLiteral("Paste a Google Drive folder URL and scan it first."));
        }
    } else {
        upload_drive_frame->hide();
        upload_local_frame->show();
        if (folder_path) {
            // Counted afresh each time, so coming back to this source shows what is on the disk
            // now.
            const ImageCount images = count_images(*folder_path);
            file_count_var.set(images.error ? *images.error : found_line(images.count));
        } else {
            file_count_var.set(QString());
        }
    }
    // can_start_upload looks at a different value for each source, so the button has to be judged
    // again after a switch.
    refresh_upload_button();
}

void PhotographerDesktopApp::choose_folder() {
    const auto chosen = dialogs().choose_folder(QStringLiteral("Select photo folder"));
    // A closed dialog leaves the earlier folder, its count and the button as they were.
    if (!chosen || chosen->isEmpty()) return;

    folder_path = to_path(*chosen);
    const QString path = shown_path(*folder_path);
    folder_var.set(path);

    // A folder that cannot be read stays chosen and can still enable the button; start_upload
    // counts again and stops there with the error.
    const ImageCount images = count_images(*folder_path);
    if (images.error) {
        file_count_var.set(*images.error);
        append_log(QStringLiteral("Selected folder: ") + path +
                   QStringLiteral(" (cannot be read: ") + *images.error + QStringLiteral(")"));
    } else {
        file_count_var.set(found_line(images.count));
        append_log(QStringLiteral("Selected folder: ") + path +
                   QStringLiteral(" (%1 images)").arg(images.count));
    }
    refresh_upload_button();

    // Saves the user a click: with complete fields and no result yet, the check starts now, and
    // on_validated enables the button when the answer arrives.
    if (!validation && assignment_fields_ready()) validate_assignment(true);
}

// Checks the state, copies the inputs and runs the request as a task. The outcome comes back
// through finish_drive_scan, finish_drive_cancelled or, after an exception, on_error; each of them
// ends the busy state.
void PhotographerDesktopApp::scan_drive_folder() {
    if (is_busy()) {
        dialogs().information(QStringLiteral("Busy"), QStringLiteral("A task is already running."));
        return;
    }
    if (!validation) {
        if (assignment_fields_ready()) {
            validate_assignment(true);
            // Set after the call, because validate_assignment writes its own status text. The
            // answer arrives later and does not resume the scan, so the user has to press again.
            status_var.set(QStringLiteral("Validating assignment — scan again when ready."));
        } else {
            dialogs().warning(QStringLiteral("Google Drive"),
                              QStringLiteral("Validate your event code and email first."));
        }
        return;
    }
    const QString url = drive_url_var.get().trimmed();
    if (url.isEmpty()) {
        dialogs().warning(QStringLiteral("Google Drive"),
                          QStringLiteral("Paste a Google Drive folder URL first."));
        return;
    }

    // The task works with the values of this moment only.
    std::string event_code = event_code_var.get().trimmed().toStdString();
    std::string email = email_var.get().trimmed().toStdString();
    std::string folder_url = url.toStdString();
    Settings settings = services().settings;
    // This reads the same flag that start_task clears, so a cancel left over from an earlier task
    // does not count against this one.
    auto cancelled = cancel_check();
    auto poster = poster_;

    start_task(
        BarMode::Animated, 0,
        [this, poster, cancelled, settings = std::move(settings),
         event_code = std::move(event_code), email = std::move(email),
         folder_url = std::move(folder_url)] {
            // The lumora:: prefix is needed: inside this method the plain name finds the member
            // function and hides the free one.
            Json answer = lumora::scan_drive_folder(settings, event_code, email, folder_url);
            // The request is not given the cancel check, so a cancel takes effect only once the
            // answer is back, and the answer is then dropped.
            if (cancelled()) {
                poster->post([this] { finish_drive_cancelled(); });
            } else {
                // The answer travels inside the posted call, so the members are written by
                // finish_drive_scan and not by the task thread.
                poster->post([this, answer = std::move(answer)] { finish_drive_scan(answer); });
            }
        });

    const QString text = QStringLiteral("Scanning Google Drive folder…");
    status_var.set(text);
    append_log(text);
}

void PhotographerDesktopApp::finish_drive_scan(const Json& answer) {
    // Comes before the refresh at the end, since refresh_upload_button does nothing while busy.
    // The button state set here still rests on the images of the previous scan.
    set_busy(false);
    // Gives the bar back the range that start_task saved before animating it.
    stop_bar(0);

    // Name and images are replaced together, as the count line and a later upload use them as a
    // pair. A failed scan does not get here and leaves the earlier pair in place.
    drive_folder_name = drive_scan_folder_name(answer);
    drive_images = drive_scan_images(answer);
    const QString message = QString::fromStdString(drive_scan_message(answer));

    file_count_var.set(drive_found_line(QString::fromStdString(drive_folder_name),
                                        static_cast<long long>(drive_images.size())));
    status_var.set(message);
    append_log(message);
    // Judges the button again with the new images; a scan that found none leaves it disabled while
    // Drive is the source.
    refresh_upload_button();
}

// Ends a cancelled scan without touching drive_images or drive_folder_name, so the result of an
// earlier scan remains usable.
void PhotographerDesktopApp::finish_drive_cancelled() {
    set_busy(false);
    stop_bar(0);
    const QString text = QStringLiteral("Google Drive scan cancelled.");
    status_var.set(text);
    append_log(text);
    refresh_upload_button();
}

// Passes a row of gates: not busy, validated, known quality, photos present, user agrees. Each
// failure returns before anything is changed for a run. Then the inputs are copied into a request
// and handed to a task, which reports back through on_complete or on_error.
void PhotographerDesktopApp::start_upload() {
    if (is_busy()) return;
    if (!validation) {
        if (assignment_fields_ready()) {
            validate_assignment(true);
            // Replaces the status text just set by validate_assignment. The upload does not start
            // by itself when the answer comes.
            status_var.set(
                QStringLiteral("Validating assignment — click Start upload again when ready."));
        } else {
            dialogs().warning(QStringLiteral("Upload"),
                              QStringLiteral("Enter your 8-digit event code and full email, then "
                                             "validate your assignment."));
        }
        return;
    }

    const bool drive = using_drive();
    const std::string quality_key = photo_quality_key(*validation);
    // An unknown key has to stop here, since the question below and the scaling it announces
    // depend on the key.
    if (!usable_quality(quality_key)) {
        dialogs().error(QStringLiteral("Photo quality required"),
                        QStringLiteral("This event has no photo quality setting (Original / 1/2/3 "
                                       "MB).\nAsk the event admin to set Photo quality before "
                                       "uploading."));
        return;
    }

    long long count = 0;
    if (drive) {
        if (!drive_images.is_array() || drive_images.empty()) {
            dialogs().warning(QStringLiteral("Upload"),
                              QStringLiteral("Scan a Google Drive folder first."));
            return;
        }
        count = static_cast<long long>(drive_images.size());
    } else {
        if (!folder_path) {
            dialogs().warning(QStringLiteral("Upload"),
                              QStringLiteral("Choose a photo folder first."));
            return;
        }
        // Counted again rather than taken from the count line, as files may have come or gone
        // since the folder was chosen.
        const ImageCount images = count_images(*folder_path);
        if (images.error) {
            dialogs().warning(QStringLiteral("Upload"), *images.error);
            return;
        }
        if (images.count == 0) {
            dialogs().warning(QStringLiteral("Upload"),
                              QStringLiteral("No image files found in the selected folder."));
            return;
        }
        count = images.count;
    }

    const QString event_name = event_name_of(*validation);
    if (!dialogs().ask_yes_no(QStringLiteral("Start upload"),
                              confirmation_text(drive, count, event_name, quality_key))) {
        return;
    }

    // The task works with the values of this moment only.
    UploadRunRequest request;
    request.event_code = event_code_var.get().trimmed().toStdString();
    request.email = email_var.get().trimmed().toStdString();
    // A copy, because editing a form field resets the member while the run may still need the
    // answer it started with.
    request.validation = *validation;
    // Lines from the run are posted to on_progress, which moves the bar when a line starts like
    // "[3/".
    request.on_progress = progress_callback();
    request.cancel_check = cancel_check();
    request.settings = services().settings;
    request.sleep = services().sleep;
    auto poster = poster_;

    std::function<void()> body;
    if (drive) {
        // Images and folder name are captured by value, so a later scan can replace the members
        // without changing this run.
        body = [this, poster, request, images = drive_images, folder_name = drive_folder_name] {
            UploadSummary summary = upload_drive_images(images, folder_name, request);
            // A cancelled run that returns a summary ends here too; on_complete tells the cases
            // apart by summary.cancelled.
            poster->post([this, summary = std::move(summary)] { on_complete(summary); });
        };
    } else {
        body = [this, poster, request, folder = *folder_path] {
            UploadSummary summary = upload_folder(folder, request);
            poster->post([this, summary = std::move(summary)] { on_complete(summary); });
        };
    }
    // The photo count becomes the bar's maximum, so with 250 photos a line starting "[50/" fills a
    // fifth of it. The count is capped first because the bar works with int.
    start_task(BarMode::Determinate,
               static_cast<int>(std::min<long long>(count, std::numeric_limits<int>::max())),
               std::move(body));

    // Uses the same drive value as the choice of body above, so the log names the source the run
    // was started with.
    const QString source = drive ? QStringLiteral("Google Drive \"") +
                                       QString::fromStdString(drive_folder_name) +
                                       QStringLiteral("\"")
                                 : QStringLiteral("this PC");
    append_log(QStringLiteral("Upload started — ") + QString::number(count) +
               QStringLiteral(" file(s) from ") + source +
               QStringLiteral(" (adaptive workers, default max %1)")
                   .arg(services().settings.upload_workers));
}

}  // namespace lumora
