/*
 * Writes the photos a run stored to a ledger on this computer and reads earlier names back to
 * complete the set of names known to be on the service. Without a ledger the methods return at
 * once, and flush reports 0. Exceptions from ledger reads and writes end here: a failed write goes
 * to warn_unwritable, while a failed read adds no names.
 */
#include "core/upload/session_ledger.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "core/net/service.h"
#include "core/upload/list_check.h"
#include "core/upload/upload_ledger.h"

namespace lumora {

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

SessionLedger::SessionLedger(std::shared_ptr<UploadLedger> ledger, std::string event_code,
                             std::string email, NoticeFn notice)
    : ledger_(std::move(ledger)),
      event_code_(std::move(event_code)),
      email_(std::move(email)),
      notice_(std::move(notice)) {}

void SessionLedger::record_stored(const PhotoSend& send) {
    if (!ledger_ || send.original_sha256.empty()) return;
    try {
        // A ledger another program keeps locked queues the record and writes it later.
        ledger_->record(LedgerEntry{event_code_, email_, wire_name(send.name), send.original_size,
                                    send.original_sha256, unix_now()});
    } catch (const std::exception& failure) {
        warn_unwritable(failure);
    }
}

void SessionLedger::warn_unwritable(const std::exception& failure) {
    // Several threads may fail to write at once; call_once lets one give the notice while the
    // others wait for it. Should notice_ throw, the flag stays unset and the next failure tries
    // again.
    std::call_once(warned_, [&] {
        notice_(std::string("The upload ledger cannot be written, so photos of this run are not "
                            "remembered on this computer: ") +
                failure.what());
    });
}

long long SessionLedger::flush(std::size_t most_waits) {
    if (!ledger_) return 0;
    try {
        // Each write waits at most the ledger's short wait.
        for (std::size_t waits = std::min(ledger_->queued(), most_waits);
             waits > 0 && !ledger_->flush(); --waits) {
        }
    } catch (const std::exception& failure) {
        warn_unwritable(failure);
    }
    return static_cast<long long>(ledger_->queued());
}

void SessionLedger::add_recent_stores(std::set<std::string>& on_service, std::int64_t since) const {
    if (!ledger_) return;
    try {
        for (const std::string& name : ledger_->names_since(event_code_, email_, since)) {
            if (!is_uploaded_name(on_service, name)) on_service.insert(name);
        }
    } catch (const std::exception&) {
        // An unreadable ledger knows nothing; the service's list decides alone.
    }
}

void SessionLedger::add_recorded_in_service_spelling(std::set<std::string>& on_service) const {
    // An empty list has no spellings to match, so the ledger is not even read.
    if (!ledger_ || on_service.empty()) return;
    std::vector<SentPhoto> recorded;
    try {
        for (const std::string& name : ledger_->names_since(event_code_, email_, 0)) {
            recorded.push_back({name, true});
        }
    } catch (const std::exception&) {
        return;  // an unreadable ledger knows nothing; the list is read as it is
    }
    // The whole reading is made before the first insert, so names added below cannot affect how
    // the others are matched. Its photos follow the order of recorded, which is why one index
    // serves both.
    const ListReading reading = read_list(recorded, on_service);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        if (reading.photos[i] == ListReading::Photo::Listed) on_service.insert(recorded[i].name);
    }
}

}  // namespace lumora
