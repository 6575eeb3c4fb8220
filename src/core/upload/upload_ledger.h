#pragma once

// The local record of the photos the service confirmed. The service keeps one photo per base
// name per event, so a name it already has may belong to a different photo (a second camera's
// DSC_0001.jpg); the size and digest recorded here tell the two apart. Records are kept per
// photographer (e-mail): two photographers sharing a computer account never see each other's.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

struct LedgerEntry {
    std::string event_code;
    // The photographer's e-mail; letter case does not count. Empty only in records kept from
    // before the ledger knew the photographer: those belong to no one and are never found.
    std::string email;
    std::string name;              // base name as the service stores it
    std::uint64_t size = 0;        // of the original bytes
    std::string sha256;            // lower-case hex of the original bytes
    std::int64_t recorded_at = 0;  // unix seconds

    bool operator==(const LedgerEntry&) const = default;
};

// One SQLite database of the photos the service confirmed. Thread-safe (one mutex); several
// programs may share the file. Another program holding the file's write lock costs a caller at
// most about LEDGER_WAIT_SECONDS: a record that cannot be written then is queued in this object,
// found by its lookups at once, and written by a later record() or flush().
class UploadLedger {
  public:
    // Opens the file, creating it (and its folder) on first use. A file that is not a usable
    // ledger (damaged, not SQLite, another program's database) is moved aside to
    // "<file>.damaged" (or .damaged-2, -3, ... when taken) and a fresh ledger is made; warning()
    // then says so. A ledger of an earlier layout is moved to the current one in place, its
    // records kept. Throws Failure only when no ledger can be made at all (the folder or the file
    // cannot be created or written, another program kept it locked through the move, or a newer
    // version of this program wrote it).
    explicit UploadLedger(std::filesystem::path file);
    ~UploadLedger();
    UploadLedger(const UploadLedger&) = delete;
    UploadLedger& operator=(const UploadLedger&) = delete;

    const std::filesystem::path& file() const { return file_; }
    // A sentence for the user naming both paths when the file was moved aside, else "".
    const std::string& warning() const { return warning_; }

    // The record of (event_code, email, name); names match exactly, letter case included. An
    // empty e-mail finds nothing. Throws Failure when the ledger cannot be read.
    std::optional<LedgerEntry> find(std::string_view event_code, std::string_view email,
                                    std::string_view name) const;
    // Every name the photographer has these bytes under in the event (a photo sent under a new
    // name), by name. Throws Failure when the ledger cannot be read.
    std::vector<LedgerEntry> find_content(std::string_view event_code, std::string_view email,
                                          std::uint64_t size, std::string_view sha256) const;
    // The sizes of the photographer's recorded photos in the event: a file of another size needs
    // no digest to know that the ledger does not hold it. Throws Failure when the ledger cannot
    // be read.
    std::set<std::uint64_t> sizes(std::string_view event_code, std::string_view email) const;
    // The names the photographer's photos of the event were recorded under from `since` (unix
    // seconds) on. Throws Failure when the ledger cannot be read.
    std::set<std::string> names_since(std::string_view event_code, std::string_view email,
                                      std::int64_t since) const;

    // Inserts or replaces the record of (event_code, email, name), with the records still
    // queued. True when they are written; false when another program keeps the file locked: the
    // record is queued then. Throws Failure (the record is not kept) when sha256 is not 64
    // lower-case hex digits or the e-mail is empty, and on a write error (the record stays
    // queued).
    bool record(const LedgerEntry& entry);
    // Writes the queued records now if the file can be had within the short wait; true when none
    // is left. Throws Failure on a write error.
    bool flush();
    // How many records wait in the queue.
    std::size_t queued() const;

  private:
    struct Connection;
    // Writes the queue in one transaction; false when the file is locked. Under mutex_.
    bool write_queue();

    std::filesystem::path file_;
    std::string warning_;
    mutable std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
    std::vector<LedgerEntry> queue_;  // oldest first; e-mails folded
    // When the file was last found locked: a record soon after is queued without a wait.
    std::optional<std::chrono::steady_clock::time_point> locked_at_;
};

// The longest one write waits for another program's lock on the ledger.
inline constexpr double LEDGER_WAIT_SECONDS = 0.1;

// "upload_ledger.sqlite3" in the program's data folder (created when missing).
std::filesystem::path default_ledger_file();

}  // namespace lumora
