#pragma once

// Photos of a run that land on this computer while the run goes on (a Drive import's downloads):
// the run prepares each one once it has landed, and lets its file go once the photo is settled,
// so the files waiting on this computer stay few. The source reports on the run's reporter (it
// hands the run its own, UploadRunRequest::reporter), so its lines and figures reach the shells on
// the run's one channel.

#include <cstddef>
#include <optional>
#include <string>

namespace lumora {

class ArrivingFiles {
  public:
    virtual ~ArrivingFiles() = default;

    // Waits until the photo at `index` of the run's files has landed. Returns why it cannot be
    // had instead (the source has reported and counted that already), or "Cancelled" once the run
    // is cancelled.
    virtual std::optional<std::string> wait_for(std::size_t index) = 0;
    // The run is done with the photo at `index` (sent, failed or given up): its file may go.
    virtual void done_with(std::size_t index) = 0;
    // The photo at `index` must go once more (the service does not keep it) after done_with let
    // its file go: it is fetched again, in place. Returns why it cannot be had instead.
    virtual std::optional<std::string> fetch_again(std::size_t index) = 0;
};

}  // namespace lumora
