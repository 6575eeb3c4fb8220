#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/upload/upload_file.h"

namespace lumora {

class UploadLedger;

// Unix seconds now, for the ledger's records.
std::int64_t unix_now();

// One run's use of the ledger of this computer's stores (none: the run keeps no record): the
// photos it stored are recorded, and the names recorded before tell what the service's list
// may not show yet. A ledger that cannot be read or written costs no photo: it is said once.
class SessionLedger {
  public:
    using NoticeFn = std::function<void(const std::string& line)>;
    SessionLedger(std::shared_ptr<UploadLedger> ledger, std::string event_code, std::string email,
                  NoticeFn notice);

    // Keeps a stored photo (any thread).
    void record_stored(const PhotoSend& send);
    // Writes the queued records if the ledger can be had within `most_waits` short waits; how
    // many records still wait.
    long long flush(std::size_t most_waits);
    // The names this computer's runs stored for the photographer from `since` (unix seconds) on,
    // added to the service's: its list may not show them yet.
    void add_recent_stores(std::set<std::string>& on_service, std::int64_t since) const;
    // The names this computer stored for the photographer in the event that the service lists
    // in its own spelling (letter case, a folder in front, ...), learnt from those records, added
    // as sent: a list that spells names its own way does not make a rerun send them again.
    void add_recorded_in_service_spelling(std::set<std::string>& on_service) const;

  private:
    void warn_unwritable(const std::exception& failure);

    std::shared_ptr<UploadLedger> ledger_;
    std::string event_code_;
    std::string email_;
    NoticeFn notice_;
    std::once_flag warned_;
};

}  // namespace lumora
