#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/upload/name_plan.h"
#include "core/upload/run_files.h"
#include "core/upload/summary.h"
#include "core/upload/upload_run.h"

namespace lumora {

class UploadLedger;

// What a hand-over's names are decided by, beside the names on the service.
struct HandoverRules {
    const UploadLedger* ledger = nullptr;  // absent: no photo is known as other
    std::string event_code;
    std::string email;
    // Later photos of a taken name go under a new name instead of failing.
    bool rename_taken = false;
    // Another name the source knows a photo by (a Drive record's path as listed there), compared
    // exactly; empty: none. A photo whose other name the service holds is skipped. Null: none.
    std::function<std::string(std::size_t place)> also_known_as = nullptr;
};

// A line a hand-over says about one photo before anything is sent.
struct HandoverLine {
    enum class Kind {
        NameCollision,  // refused: `other` (an earlier photo of the run) has its name
        NameTaken,      // refused: the service holds a different photo under `other`
        Renamed,        // sent under `other`; `reason` says why
    };
    Kind kind = Kind::NameCollision;
    std::string file;  // display name
    std::string other;
    std::string reason;
};

// What a hand-over does with its photos, decided from their names alone.
struct Handover {
    std::vector<std::size_t> to_send;     // places of the photos to send, in order
    long long skipped = 0;                // the service has them already
    std::vector<std::size_t> skipped_at;  // their places, in order
    std::vector<UploadFailure> refused;   // (display name, error), each counted failed
    std::vector<std::string> same_name_later;
    std::vector<std::string> name_taken;
    std::vector<RenamedPhoto> renamed;
    std::vector<HandoverLine> lines;  // in collection order
    // The photos sent under a name not their own: (place, the name).
    std::map<std::size_t, std::string> new_names;
};

// Decides every photo of a hand-over against the names the service holds (compared exactly)
// and the ledger: a name the service has is skipped unless the ledger knows it for a different
// photo, and so is a photo the service holds under the other name its source knows it by; a later
// photo of a name is never sent under it. No request, no thread.
// `decided`, when made against the same, is taken as the plan instead of deciding again.
Handover plan_handover(const RunFiles& files, const std::set<std::string>& on_service,
                       const HandoverRules& rules, const DecidedNames* decided = nullptr);

}  // namespace lumora
