#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/common/run_progress.h"
#include "core/upload/run_files.h"
#include "core/upload/summary.h"
#include "core/upload/upload_run.h"

namespace lumora {

class RunReporter;

// One upload run, fed by its sources: the folder listing, an explicit list of photos, a Drive
// import's downloads, a watched folder's settled photos. It owns everything the run needs: the
// names the service holds and the ledger, the rule for photos that share a name, preparation
// ahead, the sending connections, the hold while the service cannot be reached, the counts and
// figures, and Cancel. Sources hand photos over with add() as they find them and say they are
// done with finish(). add(), count_refused(), wait_until_idle() and finish() are called from one
// thread, the source's; the work itself runs on the session's own threads.
class UploadSession {
  public:
    // `folder` is what the summary names as the source. Throws Failure when the event has no
    // usable photo quality.
    UploadSession(std::string folder, UploadRunRequest request);
    // Stops the threads still running (as finish() after Cancel would) when finish() was not
    // reached, e.g. when a failure left the source.
    ~UploadSession();
    UploadSession(const UploadSession&) = delete;
    UploadSession& operator=(const UploadSession&) = delete;

    // Hands over photos in collection order, with the folders the source could not read (taken
    // over: a caller that moves them in is spared a copy of every path). Their
    // names are decided against what the service holds now (asked here) and the ledger; those to
    // send go to the preparers and senders at once. The first hand-over says the lines that
    // open a run ("Checking…", the skip count, the banner, "Starting…"); later ones only their
    // photos' lines, counted on from the figures so far. Throws Failure when the sending cannot
    // start; nothing of the hand-over is taken then, so the source may hand it over again.
    void add(RunFiles files, const std::vector<UploadFailure>& unreadable = {});
    // The same for a source that hands over a few photos at a time.
    void add(const std::vector<RunFile>& files, const std::vector<UploadFailure>& unreadable = {});
    // A photo the source refused itself (a later photo of a name an earlier hand-over had):
    // counted failed with `error`, reported as a failed photo.
    void count_refused(const std::string& name, const std::string& error);
    // A folder of the source that cannot be read: reported first-hand, counted in the report.
    void add_unreadable(const UploadFailure& folder);
    // Waits until every photo handed over so far has ended, counting each (a lost connection is
    // ridden out here), then checks the uploads since the last check against the service's
    // list; Cancel ends the wait. For a source that keeps handing photos over (a watch).
    void wait_until_idle();
    // The same without holding the source up: counts the photos that ended, waiting at most
    // `seconds` for the first while photos are under way, and once every photo handed over has
    // ended checks them as wait_until_idle does. Whether every photo handed over has ended.
    bool take_ended(double seconds);
    // The source is done: waits for every photo handed over (Cancel: for those under way),
    // checks the uploads against the service and gives the summary. Call once.
    UploadSummary finish();

    // The counts so far (as of the last add, pump or finish).
    RunCounts counts() const;
    // The run's reporter, for a source that reports on the run's one channel.
    RunReporter& reporter();

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora
