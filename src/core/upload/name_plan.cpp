#include "core/upload/name_plan.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "core/common/path_text.h"
#include "core/common/sha256.h"
#include "core/common/utf8_text.h"
#include "core/net/service.h"
#include "core/upload/upload_ledger.h"

namespace lumora {
namespace {

// Whether the ledger knows the name on the service as other bytes than this file's.
bool ledger_says_other(const std::filesystem::path& file, const std::string& name,
                       const NamePlanSources& sources) {
    if (sources.ledger == nullptr) return false;
    try {
        const std::optional<LedgerEntry> entry =
            sources.ledger->find(sources.event_code, sources.email, wire_name(name));
        if (!entry) return false;
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (error) return false;
        if (size != entry->size) return true;
        return sha256_file_hex(file) != entry->sha256;
    } catch (const std::exception&) {
        // An unreadable file fails later, when it is prepared; an unreadable ledger knows nothing.
        return false;
    }
}

// Whether the ledger has this file's bytes stored for the event under a name the service lists
// (sent under a new name by an earlier run): then it is the same photo, already there.
bool stored_under_some_name(const std::filesystem::path& file, const NamePlanSources& sources,
                            const std::set<std::string>& on_service,
                            const std::set<std::uint64_t>& recorded_sizes) {
    if (sources.ledger == nullptr) return false;
    try {
        const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(file));
        // Only a file of a recorded size is worth its digest.
        if (!recorded_sizes.contains(size)) return false;
        for (const LedgerEntry& entry : sources.ledger->find_content(
                 sources.event_code, sources.email, size, sha256_file_hex(file))) {
            if (is_uploaded_name(on_service, entry.name)) return true;
        }
    } catch (const std::exception&) {
        // Unreadable: it is judged by its name alone, and fails when it is prepared.
    }
    return false;
}

// The longest start of `text` of at most `bytes` bytes that ends where a UTF-8 character ends
// (an invalid byte counts as a character of its own).
std::string utf8_head_within(const std::string& text, std::size_t bytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + decode_utf8_at(text, end).length;
        if (next > bytes) break;
        end = next;
    }
    return text.substr(0, end);
}

}  // namespace

std::string free_name(const std::string& name,
                      const std::function<bool(const std::string&)>& taken) {
    // As std::filesystem splits a name, on the UTF-8 text itself: a leading dot is no extension.
    const auto dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot != 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : std::string();
    for (long long n = 2;; ++n) {
        const std::string tail = "-" + std::to_string(n) + extension;
        const std::size_t room = MAX_NAME_BYTES > tail.size() ? MAX_NAME_BYTES - tail.size() : 0;
        std::string candidate = utf8_head_within(stem, room) + tail;
        if (!taken(candidate)) return candidate;
    }
}

std::string name_taken_error(const std::string& new_name) {
    return "A different photo with this name is already on the event, so this one was not "
           "sent. Upload it under a new name (" +
           new_name + ") to keep both.";
}

std::vector<PlannedName> plan_names(const std::vector<std::filesystem::path>& files,
                                    const NamePlanSources& sources) {
    return plan_names(
        files.size(), [&](std::size_t i) { return files[i]; }, sources);
}

std::vector<PlannedName> plan_names(std::size_t count, const PathAt& file_at,
                                    const NamePlanSources& sources) {
    static const std::set<std::string> none;
    const std::set<std::string>& on_service = sources.on_service ? *sources.on_service : none;

    // Names compare as the service stores them (wire_name): two photos that land under one
    // name there share it. Every name the run's own files carry is kept out of the new names.
    std::map<std::string, std::size_t> claimed;  // wire name -> the first photo of the run with it
    for (std::size_t i = 0; i < count; ++i) {
        claimed.try_emplace(wire_name(path_shown(file_at(i).filename())), i);
    }
    std::set<std::string> given;  // new names handed out
    const auto taken = [&](const std::string& candidate) {
        const std::string wire = wire_name(candidate);
        return claimed.count(wire) != 0 || given.count(wire) != 0 ||
               is_uploaded_name(on_service, candidate);
    };

    // Read once, when a photo first needs it.
    std::optional<std::set<std::uint64_t>> sizes;
    const auto recorded_sizes = [&]() -> const std::set<std::uint64_t>& {
        if (!sizes) {
            try {
                sizes = sources.ledger ? sources.ledger->sizes(sources.event_code, sources.email)
                                       : std::set<std::uint64_t>{};
            } catch (const std::exception&) {
                sizes.emplace();  // an unreadable ledger knows nothing
            }
        }
        return *sizes;
    };

    std::vector<PlannedName> plan(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::filesystem::path file = file_at(i);
        const std::string own = path_shown(file.filename());
        PlannedName& entry = plan[i];
        entry.name = own;
        const std::size_t first = claimed.find(wire_name(own))->second;
        if (first != i) {
            entry.decision = NameDecision::SameNameInRun;
            entry.first = first;
        } else {
            if (is_uploaded_name(on_service, own)) {
                entry.decision = ledger_says_other(file, own, sources) ? NameDecision::TakenByOther
                                                                       : NameDecision::Skip;
            }
        }
        if ((entry.decision == NameDecision::SameNameInRun ||
             entry.decision == NameDecision::TakenByOther) &&
            stored_under_some_name(file, sources, on_service, recorded_sizes())) {
            entry.decision = NameDecision::Skip;
        }
        if (entry.decision == NameDecision::SameNameInRun ||
            entry.decision == NameDecision::TakenByOther) {
            entry.name = free_name(own, taken);
            if (sources.rename_taken) {
                given.insert(wire_name(entry.name));
                entry.renamed_from = entry.decision;
                entry.decision = NameDecision::Send;
                entry.renamed = true;
            }
        }
    }
    return plan;
}

}  // namespace lumora
