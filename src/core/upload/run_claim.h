#pragma once

// Two runs on one computer (the window, lumora-upload, a watch) must never send one photo twice
// or overwrite each other's photos of one name. A run claims the event and photographer it sends
// to while it decides and sends a hand-over of photos; a second run waits until the claim is let
// go, and then decides its own photos against what the first one stored, by the usual rules.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/common/file_lock.h"

namespace lumora {

class RunClaim {
  public:
    // Claims (event_code, email) in `folder` (made when missing) when no run holds it, leaving
    // `holder` there for a waiting run to name; null when another run holds it. Throws Failure
    // when the claim's files cannot be made.
    static std::unique_ptr<RunClaim> try_take(const std::filesystem::path& folder,
                                              std::string_view event_code, std::string_view email,
                                              const std::string& holder);
    // How the run holding the claim named itself; "" when it cannot be read.
    static std::string holder(const std::filesystem::path& folder, std::string_view event_code,
                              std::string_view email);

  private:
    explicit RunClaim(std::unique_ptr<FileLock> lock) : lock_(std::move(lock)) {}
    std::unique_ptr<FileLock> lock_;
};

// How a run names itself to another: "<program> (process <id>)".
std::string run_holder(std::string_view program);

// "run_claims" in the program's data folder.
std::filesystem::path default_claims_folder();

}  // namespace lumora
