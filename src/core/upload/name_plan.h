#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumora {

class UploadLedger;

// What a run does with one photo, decided from its name before anything is sent.
enum class NameDecision {
    Send,           // goes under `name`
    Skip,           // the service has this photo already
    SameNameInRun,  // an earlier photo of the run (`first`) has the name
    TakenByOther,   // the service holds a different photo under this name (the ledger says so)
};

struct PlannedName {
    NameDecision decision = NameDecision::Send;
    // Send: the name it goes under; otherwise the name it would go under if renamed.
    std::string name;
    bool renamed = false;                            // Send under a name that is not its own
    NameDecision renamed_from = NameDecision::Send;  // renamed: what its own name would get
    std::size_t first = 0;                           // SameNameInRun: the earlier photo's position
};

// A plan made before a run for exactly the run's photos (the window's count before its
// confirmation), with what it was made against. The run takes it in place of its own when its
// own would be made against the same (the same names on the service, event, photographer and
// rename rule), so that no photo is looked at twice for its name.
struct DecidedNames {
    std::vector<PlannedName> plan;  // one per photo, in collection order
    std::set<std::string> on_service;
    std::string event_code;
    std::string email;
    bool rename_taken = false;
};

// What the plan knows of the event.
struct NamePlanSources {
    const std::set<std::string>* on_service = nullptr;  // names as the service lists them
    const UploadLedger* ledger = nullptr;               // absent: no photo is known as other
    std::string event_code;
    std::string email;  // the photographer's: the ledger knows only their photos
    // Later photos of a taken name go as "<stem>-2<ext>" (-3, ...) instead of failing.
    bool rename_taken = false;
};

// One decision per photo, in collection order. A name on the service is a different photo only
// when the ledger recorded that name for this event with other bytes (size first, then the
// SHA-256 of the file); with no record it is taken for the same photo, as before the ledger.
// A file that cannot be read for the comparison is taken for the same photo as well.
std::vector<PlannedName> plan_names(const std::vector<std::filesystem::path>& files,
                                    const NamePlanSources& sources);
// The same for `count` photos that `file_at` gives, for a caller that keeps them otherwise (no
// path object for every photo at once).
using PathAt = std::function<std::filesystem::path(std::size_t)>;
std::vector<PlannedName> plan_names(std::size_t count, const PathAt& file_at,
                                    const NamePlanSources& sources);

// The most bytes a file name may have on the service and on every common file system.
inline constexpr std::size_t MAX_NAME_BYTES = 255;

// "<stem>-<n><ext>" for the first n from 2 that `taken` rejects nowhere; within MAX_NAME_BYTES,
// the stem shortened (never inside a UTF-8 character) when the whole would be longer.
std::string free_name(const std::string& name,
                      const std::function<bool(const std::string&)>& taken);

// The failure of a photo whose name the service holds for a different photo.
std::string name_taken_error(const std::string& new_name);

}  // namespace lumora
