// Tools tab: choosing the compression folders and starting a compression run.

#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "app/path_text.h"
#include "app/photographer_app.h"
#include "core/photo/folder_compress.h"
#include "core/photo/image_files.h"
#include "core/startup/paths.h"

namespace lumora {

namespace {

// The size key of a "Max file size" label; "2mb" for a label the table does not know.
std::string size_key_for(const QString& label) {
    // The match is exact, so start_compress_folder trims the label before asking.
    for (const SizeLimit& choice : QUALITY_CHOICES) {
        if (label == QLatin1String(choice.label)) return choice.key;
    }
    return "2mb";
}

}  // namespace

// A closed dialog or an empty answer keeps the earlier choice. The run reads compress_source_path;
// compress_source_var carries its text for display.
void PhotographerDesktopApp::choose_compress_source() {
    const auto chosen = dialogs().choose_folder(QStringLiteral("Select source folder"));
    if (!chosen || chosen->isEmpty()) return;
    compress_source_path = to_path(*chosen);
    compress_source_var.set(shown_path(*compress_source_path));
}

void PhotographerDesktopApp::choose_compress_target() {
    const auto chosen = dialogs().choose_folder(QStringLiteral("Select target folder"));
    if (!chosen || chosen->isEmpty()) return;
    compress_target_path = to_path(*chosen);
    compress_target_var.set(shown_path(*compress_target_path));
}

// Goes through the checks in turn and returns at the first that fails; the task starts, and the
// busy state with it, only after the user has agreed.
void PhotographerDesktopApp::start_compress_folder() {
    if (is_busy()) {
        dialogs().information(QStringLiteral("Busy"), QStringLiteral("A task is already running."));
        return;
    }
    if (!compress_source_path) {
        dialogs().warning(QStringLiteral("Compress"),
                          QStringLiteral("Choose a source folder first."));
        return;
    }
    if (!compress_target_path) {
        dialogs().warning(QStringLiteral("Compress"),
                          QStringLiteral("Choose a target folder first."));
        return;
    }

    const QString label = compress_quality_var.get().trimmed();
    std::string quality_key = size_key_for(label);

    long long count = 0;
    try {
        // Counts the files for the question and the log line. The run is given the folder, not
        // this list, so the number is that of this moment.
        count = static_cast<long long>(collect_image_files(*compress_source_path).size());
    } catch (const std::exception& failure) {
        dialogs().warning(QStringLiteral("Compress"), QString::fromStdString(failure.what()));
        return;
    }
    if (count == 0) {
        dialogs().warning(QStringLiteral("Compress"),
                          QStringLiteral("No image files found in the source folder."));
        return;
    }

    const QString target = shown_path(*compress_target_path);
    if (!dialogs().ask_yes_no(
            QStringLiteral("Confirm compress"),
            QStringLiteral("Compress ") + QString::number(count) + QStringLiteral(" image(s) to ") +
                label + QStringLiteral(" and write to:\n") + target + QStringLiteral("?"))) {
        return;
    }

    // The run works with the folders and size of this moment, whatever is chosen later.
    auto poster = poster_;
    // The animated bar ignores the maximum of 0. quality_key is moved into the task, so code after
    // this call must not read it; the log line below uses label.
    start_task(BarMode::Animated, 0,
               [this, poster, source = *compress_source_path, target_root = *compress_target_path,
                quality_key = std::move(quality_key), on_progress = progress_callback(),
                cancelled = cancel_check()] {
                   // Runs on the task thread. A standard exception from here is caught in
                   // start_task and ends in on_error, which also clears the busy state.
                   const CompressSummary summary =
                       compress_folder(source, target_root, quality_key, on_progress, cancelled);
                   const QString report = QString::fromStdString(
                       format_compress_summary(summary, quality_key, target_root));
                   // Goes through the poster because on_compress_complete touches widgets, which
                   // Qt allows only on the GUI thread. That handler also ends the busy state after
                   // a finished run.
                   poster->post([this, report] { on_compress_complete(report); });
               });

    append_log(QStringLiteral("Compress started — ") + QString::number(count) +
               QStringLiteral(" file(s) to ") + label + QStringLiteral(" → ") + target);
}

}  // namespace lumora
