#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumora {

// Two photos of one folder with the same file name, as paths relative to the folder. The event
// keeps one photo per name, so only the first (in collection order) is sent.
struct SameName {
    QString sent;
    QString not_sent;
};

class UploadLedger;
struct ImageCollection;
struct DecidedNames;

// What the count also checks before an upload: which names the event holds (the validation's
// list) and, through the ledger, which of them hold a different photo. Empty: nothing checked.
struct TakenNameCheck {
    std::set<std::string> on_service;
    std::shared_ptr<UploadLedger> ledger;
    std::string event_code;
    std::string email;
};

// What a folder holds for an upload.
struct FolderPhotos {
    long long count = 0;
    // Of `count`: the photos a run would send now, and those the event holds already (as the
    // run decides from their names); all and none when nothing was checked.
    long long to_send = 0;
    long long on_event = 0;
    std::vector<SameName> same_names;
    // Photos whose name the event holds for a different photo (relative paths): not sent.
    std::vector<QString> taken_names;
    std::optional<QString> error;  // the folder cannot be read; count is then 0
    // The listing the count was made from, for the run to send exactly what was counted.
    std::shared_ptr<const ImageCollection> listing;
    // The names decided for the listing's photos (when names were checked), for the run to
    // take instead of deciding again.
    std::shared_ptr<const DecidedNames> decided;
};

}  // namespace lumora
