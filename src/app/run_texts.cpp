/*
 * Builds the wording for upload and compression runs: the question before an upload, the status
 * line at its end and the report that closes it. The functions keep no state and show nothing
 * themselves; they turn counts and summaries into a QString or a RunReport for the caller. Photos
 * held back for their name come in two kinds, those whose name the event already holds and those
 * sharing a name with an earlier photo of the run. The end status and the report keep both kinds
 * apart from the other failures.
 */
#include "app/run_texts.h"

#include <algorithm>

#include "core/net/service.h"
#include "core/upload/name_collisions.h"

namespace lumora {
namespace {

// Enough to recognise the photos without making the question taller than the screen.
constexpr std::size_t SAME_NAMES_SHOWN = 8;

// A heading and the first lines of a list, with how many more there are.
QString listed_note(const QString& heading, const std::vector<QString>& lines) {
    // An empty list gives an empty string, heading included, so upload_confirmation can append
    // both notes without testing whether there is anything to tell.
    if (lines.empty()) return {};
    QString text = QStringLiteral("\n\n") + heading;
    for (std::size_t i = 0; i < lines.size() && i < SAME_NAMES_SHOWN; ++i) {
        text += QStringLiteral("\n  ") + lines[i];
    }
    // Exactly 8 lines show in full with no tail; 11 lines show the first 8 and then "… and 3
    // more".
    if (lines.size() > SAME_NAMES_SHOWN) {
        text += QStringLiteral("\n  … and %1 more").arg(lines.size() - SAME_NAMES_SHOWN);
    }
    return text;
}

QString same_names_note(const std::vector<SameName>& same_names) {
    std::vector<QString> lines;
    for (const SameName& pair : same_names) {
        lines.push_back(pair.not_sent + QStringLiteral(" (same name as ") + pair.sent +
                        QStringLiteral(")"));
    }
    // The heading counts the whole list, so its number stays right when listed_note cuts the names
    // short.
    return listed_note(QStringLiteral("Same file name twice: the event keeps one photo per name, "
                                      "so %1 photo(s) will not be sent:")
                           .arg(same_names.size()),
                       lines);
}

QString taken_names_note(const std::vector<QString>& taken_names) {
    return listed_note(
        QStringLiteral("Different photo, same name: the event already holds another photo under "
                       "the name of %1 photo(s), so they will not be sent (the report's \"Upload "
                       "under a new name\" sends them as NAME-2):")
            .arg(taken_names.size()),
        taken_names);
}

// The report's line of a photo left out for an earlier photo of its name: the button beside the
// list does what the line would otherwise ask for.
QString in_run_line(const UploadFailure& failure) {
    std::string error = failure.error;
    const std::string advice = NAME_COLLISION_ADVICE;
    // The size test comes first because the sizes are unsigned: with an error shorter than the
    // advice, the subtraction would wrap round to a huge offset. An error that does not end in the
    // advice passes through unchanged.
    if (error.size() >= advice.size() &&
        error.compare(error.size() - advice.size(), advice.size(), advice) == 0) {
        error.resize(error.size() - advice.size());
        error += " \"Upload under a new name\" sends it as NAME-2.";
    }
    return QString::fromStdString(failure.filename + ": " + error);
}

// A linear search by exact text. upload_report runs it for each failure, so its cost grows with
// failures times names.
bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

QString upload_confirmation(const UploadSource& source, const UploadCounts& counts,
                            const QString& event_name, const SizeLimit& quality,
                            const std::vector<SameName>& same_names,
                            const std::vector<QString>& taken_names) {
    const QString n = QString::number(counts.to_send);
    // A size limit of 0 bytes stands for no scaling, which picks the wording in both branches
    // below.
    const bool original = quality.bytes == 0;
    const QString label = QString::fromUtf8(quality.label);
    // Said on the question's own line, so that a number smaller than the folder's explains
    // itself.
    const QString there = counts.on_event > 0
                              ? QStringLiteral(" %1 of the folder's %2 are already on the event.")
                                    .arg(counts.on_event)
                                    .arg(counts.total)
                              : QString();
    QString text;
    // The Drive question returns from here and leaves `there` out; its own text says that names
    // already uploaded are skipped.
    if (source.drive) {
        text = QStringLiteral("Import ") + n + QStringLiteral(" Google Drive photo(s) to \"") +
               event_name + QStringLiteral("\"?\nGoogle Drive folder: ") + source.name;
        text += original ? QStringLiteral(
                               "\n\nPhotos will upload at original size (no scaling). "
                               "Already-uploaded names are skipped.")
                         : QStringLiteral("\n\nPhotos will be scaled to ≤") + label +
                               QStringLiteral(
                                   " as per the event configuration, then uploaded. "
                                   "Already-uploaded names are skipped.");
        return text + same_names_note(same_names) + taken_names_note(taken_names);
    }
    text = QStringLiteral("Upload ") + n + QStringLiteral(" photo(s) to \"") + event_name +
           QStringLiteral("\"?") + there + QStringLiteral("\nFolder: ") + source.name;
    text += original ? QStringLiteral("\n\nPhotos will upload at original size (no scaling).")
                     : QStringLiteral("\n\nPhotos will be scaled to ≤") + label +
                           QStringLiteral(" as per the event configuration before upload.");
    // Both notes bring their own blank line in front, or are empty, so the order of the text holds
    // with either, both or none.
    return text + same_names_note(same_names) + taken_names_note(taken_names);
}

QString watch_note() {
    return QStringLiteral(
        "Then the folder is watched: each new photo is uploaded once it is completely written, "
        "until you press Cancel.");
}

QString upload_end_status(const UploadSummary& summary) {
    // `watched` is tested before `cancelled`, since a watch is ended by Cancel and would otherwise
    // read as "Cancelled".
    const QString outcome = summary.watched     ? QStringLiteral("Watch ended")
                            : summary.cancelled ? QStringLiteral("Cancelled")
                                                : QStringLiteral("Finished");
    // A negative time becomes 0 and fractions are cut off, not rounded: 59.9 shows as 59s.
    const long long seconds = static_cast<long long>(std::max(0.0, summary.elapsed_seconds));
    const auto for_names = summary.name_taken.size() + summary.same_name_later.size();
    const QString names =
        for_names > 0 ? QStringLiteral(", %1 not sent for their name").arg(for_names) : QString();
    // Each arg() fills the lowest marker still left, so the calls must keep the order of the
    // numbers. `names` brings its own comma and is empty when no name clashed: "Finished — 10
    // uploaded, 1 failed, 2 not sent for their name in 75s", or without the middle part.
    return QStringLiteral("%1 — %2 uploaded, %3 failed%4 in %5s")
        .arg(outcome)
        .arg(summary.uploaded)
        .arg(failed_for_other_reasons(summary))
        .arg(names)
        .arg(seconds);
}

RunReport upload_report(const UploadSummary& summary, const std::filesystem::path& folder,
                        bool rename_setting) {
    RunReport report;
    const bool same_names = !summary.name_taken.empty() || !summary.same_name_later.empty();
    // A photo kept back for its name counts there, not also among the failed.
    const long long failed = failed_for_other_reasons(summary);
    // The first case that fits gives the title, so the order ranks them: with 2 failures and 1
    // unreadable folder the title speaks only of the 2 failures. "Upload complete" is left for a
    // run with none of these.
    if (summary.watched) {
        // Cancel is how a watch ends: only what went wrong makes it a problem.
        report.title = failed > 0 ? QStringLiteral("Watch ended — %1 failed").arg(failed)
                                  : QStringLiteral("Watch ended");
    } else if (summary.cancelled) {
        report.title = QStringLiteral("Upload cancelled");
    } else if (failed > 0) {
        report.title = QStringLiteral("Upload finished — %1 failed").arg(failed);
    } else if (!summary.unreadable_folders.empty()) {
        report.title = QStringLiteral("Upload finished — %1 folder(s) could not be read")
                           .arg(summary.unreadable_folders.size());
    } else if (same_names) {
        // Photos left behind for their name are never a complete upload.
        report.title = QStringLiteral("Upload finished — %1 photo(s) not sent for their name")
                           .arg(summary.name_taken.size() + summary.same_name_later.size());
    } else {
        report.title = QStringLiteral("Upload complete");
    }
    // Decided apart from the title: a watch with an unreadable folder and no failures is titled
    // "Watch ended" and still counts as a problem, while cancelling a watch does not make it one.
    report.problem = (summary.cancelled && !summary.watched) || summary.failed > 0 ||
                     !summary.unreadable_folders.empty() || same_names;
    // The list below the summary shows every failure, so the summary leaves them out.
    UploadSummary head = summary;
    head.failures.clear();
    // Set to the same number as in the title, so that the summary text and the title agree on what
    // failed.
    head.failed = failed;
    report.summary = QString::fromStdString(format_summary(head));
    std::vector<std::string> failed_names;
    for (const UploadFailure& failure : summary.failures) {
        // Every failure's name is kept, name clashes included, for the check of the renamed photos
        // at the end.
        failed_names.push_back(failure.filename);
        const QString line = QString::fromStdString(failure.filename + ": " + failure.error);
        // With an empty `folder` the path is the bare file name, which is how Drive files are
        // named for a retry.
        const std::filesystem::path file = folder / std::filesystem::path(failure.filename);
        const bool taken = listed(summary.name_taken, failure.filename);
        // A name found in both lists counts as taken, so each failure lands in exactly one of the
        // three lists of lines.
        const bool in_run = !taken && listed(summary.same_name_later, failure.filename);
        if (taken || in_run) {
            if (taken) {
                report.same_names << line;
            } else {
                report.same_in_run << in_run_line(failure);
            }
            // Every photo held back for its name can be sent under a new one, but it joins the
            // files of a plain retry only when the rename setting is on.
            report.renamable_files.push_back(file);
            if (rename_setting) report.failed_files.push_back(file);
        } else {
            report.failures << line;
            report.failed_files.push_back(file);
        }
    }
    for (const RenamedPhoto& photo : summary.renamed) {
        // Matched by the photo's own name, not by `sent_as`, so a photo that was renamed and then
        // failed is not also reported as renamed.
        if (listed(failed_names, photo.file)) continue;  // it failed under its new name
        report.renamed << QString::fromStdString(photo.file + " as " + photo.sent_as);
    }
    return report;
}

RunReport compress_report(const CompressSummary& summary, const QString& report_text,
                          bool cancel_requested) {
    RunReport report;
    // Files with errors count as handled. Of 10 files, 7 processed and 1 error make 8, so a cancel
    // stopped the run; 9 and 1 make 10, so the cancel came too late and the run is complete,
    // though the error still makes it a problem.
    const bool stopped =
        cancel_requested && summary.processed + summary.errors < summary.total_files;
    report.title =
        stopped ? QStringLiteral("Compression cancelled") : QStringLiteral("Compress complete");
    report.problem = stopped || summary.errors > 0;
    report.summary = report_text;
    return report;
}

}  // namespace lumora
