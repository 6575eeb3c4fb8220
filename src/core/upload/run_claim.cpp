/*
 * Holds one event and photographer for one run at a time by means of a lock file. try_take() and
 * holder() build their file names from the same stem, so a waiting run finds the holder's text
 * only when it passes the same folder, code and address. The returned claim owns the lock object,
 * which therefore lives as long as the claim does.
 */
#include "core/upload/run_claim.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/common/ascii_case.h"
#include "core/common/errors.h"
#include "core/common/sha256.h"
#include "core/common/stale_leftovers.h"
#include "core/startup/paths.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

// One name per event and photographer (as the ledger tells photographers apart), whatever
// characters the code and the address hold.
fs::path claim_stem(const fs::path& folder, std::string_view event_code, std::string_view email) {
    // The line break keeps code "ab" with address "c" apart from "a" with "bc". Only the address
    // is lowered, so codes that differ in case are claimed separately.
    const std::string key = std::string(event_code) + '\n' + ascii_lower(email);
    return folder / ("run-" + sha256_hex(key).substr(0, 32));
}

fs::path with_suffix(fs::path path, const char* suffix) {
    path += suffix;
    return path;
}

}  // namespace

std::unique_ptr<RunClaim> RunClaim::try_take(const fs::path& folder, std::string_view event_code,
                                             std::string_view email, const std::string& holder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw Failure("Cannot create the folder " + display_path(folder) +
                      " for the runs' claims: " + error.message());
    }
    const fs::path stem = claim_stem(folder, event_code, email);
    std::unique_ptr<FileLock> lock = FileLock::try_take(with_suffix(stem, ".lock"));
    // Leaves before the holder file is opened: opening truncates it, which would wipe the name of
    // the run that has the claim.
    if (!lock) return nullptr;
    // Only the holder writes the name; a waiting run reads it.
    std::ofstream(with_suffix(stem, ".holder"), std::ios::binary | std::ios::trunc) << holder;
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<RunClaim>(new RunClaim(std::move(lock)));
}

// Takes no lock and nothing here clears the text when a claim ends, so it tells of the current
// holder only after try_take() returned null.
std::string RunClaim::holder(const fs::path& folder, std::string_view event_code,
                             std::string_view email) {
    std::ifstream in(with_suffix(claim_stem(folder, event_code, email), ".holder"),
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string run_holder(std::string_view program) {
    return std::string(program) + " (process " + std::to_string(own_process_id()) + ")";
}

fs::path default_claims_folder() {
    return get_data_dir() / "run_claims";
}

}  // namespace lumora
