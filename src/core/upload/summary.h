#pragma once

#include <string>
#include <vector>

#include "core/net/assignment.h"

namespace lumora {

// Said when the service's list shows none of a run's photos.
inline constexpr const char* LIST_INCONCLUSIVE_LINE =
    "The service's list does not show this run's photos yet, so the run could not be checked "
    "against it.";

struct UploadFailure {
    std::string filename;
    std::string error;
};

// A photo sent under a new name because its own was taken.
struct RenamedPhoto {
    std::string file;     // display name
    std::string sent_as;  // the name the event keeps it under
};

struct UploadSummary {
    std::string event_name;
    std::string photographer_name;
    std::string folder;
    long long total_files = 0;
    long long uploaded = 0;
    long long failed = 0;
    long long skipped = 0;
    double elapsed_seconds = 0;
    std::vector<UploadFailure> failures;
    // Folders of the tree that could not be read: (relative folder, the whole line). Their
    // photos are in no count, so the counts add up: total = uploaded + skipped + failed.
    std::vector<UploadFailure> unreadable_folders;
    bool cancelled = false;
    // A watch's summary: only Cancel ends a watch, so `cancelled` is set, yet it is no failure.
    bool watched = false;
    // Photos not sent because the service holds a different photo under their name (also
    // among the failures), as display names.
    std::vector<std::string> name_taken;
    // Later photos of a name that an earlier photo of the run has (also among the failures).
    std::vector<std::string> same_name_later;
    // Photos that went under a new name (NAME-2, ...), in the order the run took them.
    std::vector<RenamedPhoto> renamed;
    // Stored photos the upload ledger could not record yet (another program kept it locked): a
    // later run cannot tell them from a different photo of their name.
    long long unrecorded = 0;
    // The check against the service's list after the run: its list showed none of this run's
    // photos, so nothing could be told from it.
    bool list_check_inconclusive = false;
    // Photos the service accepted that its list did not show yet when the check gave up waiting
    // (display names); neither sent again nor counted failed.
    std::vector<std::string> unconfirmed;
    // How often and how long the run held while the service could not be reached.
    long long held_times = 0;
    double held_seconds = 0;
};

// The photos that failed for a reason other than their name: `failed` without the failures of
// photos kept back for their name, which the report counts on lines of their own.
long long failed_for_other_reasons(const UploadSummary& summary);

// The closing report, one element a line (a name with a line break in it stays in its line).
std::vector<std::string> summary_lines(const UploadSummary& summary);

// The closing report, lines joined with "\n", no line break at the end.
std::string format_summary(const UploadSummary& summary);

// A run's summary at its start: the assignment's event and photographer ("" when the answer did not
// name them), every count zero.
UploadSummary assignment_summary(const Assignment& assignment);

}  // namespace lumora
