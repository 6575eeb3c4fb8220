#pragma once

#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/folder_photos.h"
#include "core/photo/folder_compress.h"
#include "core/upload/summary.h"

namespace lumora {

// Where an upload's photos come from, as the confirmation names it.
struct UploadSource {
    bool drive = false;
    QString name;  // the folder's path, or the Drive folder's name
};

// What the confirmation counts: the photos that will be sent, and of the source's photos how
// many there are and how many the event holds already.
struct UploadCounts {
    long long to_send = 0;
    long long total = 0;
    long long on_event = 0;
};

// The question before an upload: how many photos go where (and how many of the source's the
// event holds already), at which size, and which photos will not be sent because an earlier one
// has their name or the event holds a different photo under it.
QString upload_confirmation(const UploadSource& source, const UploadCounts& counts,
                            const QString& event_name, const SizeLimit& quality,
                            const std::vector<SameName>& same_names = {},
                            const std::vector<QString>& taken_names = {});

// Added to the confirmation when the folder is to be watched after its photos.
QString watch_note();

// The status line once an upload run has ended.
QString upload_end_status(const UploadSummary& summary);

// The closing report of an upload run; failures are listed one per line, all of them, the photos
// not sent for their name apart. A retry sends the failed photos again: files below `folder`, or
// the named Drive files; photos not sent for their name only when `rename_setting` is on (they
// would fail again otherwise), and "Upload under a new name" sends them in any case.
RunReport upload_report(const UploadSummary& summary, const std::filesystem::path& folder = {},
                        bool rename_setting = false);

// The closing report of a compression run. A run stopped by Cancel before its last file says so.
RunReport compress_report(const CompressSummary& summary, const QString& report_text,
                          bool cancel_requested);

}  // namespace lumora
