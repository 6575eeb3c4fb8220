#pragma once

// The local record of the photos the service confirmed. The service keeps one photo per base
// name per event, so a name it already has may belong to a different photo (a second camera's
// DSC_0001.jpg); the size and digest recorded here tell the two apart.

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
    std::string name;              // base name as the service stores it
    std::uint64_t size = 0;        // of the original bytes
    std::string sha256;            // lower-case hex of the original bytes
    std::int64_t recorded_at = 0;  // unix seconds

    bool operator==(const LedgerEntry&) const = default;
};

// One SQLite database of the photos the service confirmed. Thread-safe (one mutex); several
// programs may share the file.
class UploadLedger {
  public:
    // Opens the file, creating it (and its folder) on first use. A file that is not a usable
    // ledger (damaged, not SQLite, another program's database) is moved aside to
    // "<file>.damaged" (or .damaged-2, -3, ... when taken) and a fresh ledger is made; warning()
    // then says so. Throws Failure only when no ledger can be made at all (the folder or the file
    // cannot be created or written).
    explicit UploadLedger(std::filesystem::path file);
    ~UploadLedger();
    UploadLedger(const UploadLedger&) = delete;
    UploadLedger& operator=(const UploadLedger&) = delete;

    const std::filesystem::path& file() const { return file_; }
    // A sentence for the user naming both paths when the file was moved aside, else "".
    const std::string& warning() const { return warning_; }

    // The record of (event_code, name); names match exactly, letter case included. Throws
    // Failure when the ledger cannot be read.
    std::optional<LedgerEntry> find(std::string_view event_code, std::string_view name) const;
    // Every name the event has these bytes under (a photo sent under a new name), by name.
    // Throws Failure when the ledger cannot be read.
    std::vector<LedgerEntry> find_content(std::string_view event_code, std::uint64_t size,
                                          std::string_view sha256) const;
    // The sizes of the event's recorded photos: a file of another size needs no digest to know
    // that the ledger does not hold it. Throws Failure when the ledger cannot be read.
    std::set<std::uint64_t> sizes(std::string_view event_code) const;

    // Inserts or replaces the record of (entry.event_code, entry.name). Throws Failure on a write
    // error, and when sha256 is not 64 lower-case hex digits.
    void record(const LedgerEntry& entry);

  private:
    struct Connection;

    std::filesystem::path file_;
    std::string warning_;
    mutable std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
};

// "upload_ledger.sqlite3" in the program's data folder (created when missing).
std::filesystem::path default_ledger_file();

}  // namespace lumora
