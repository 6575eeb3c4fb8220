#pragma once

#include <filesystem>

#include "core/upload/summary.h"
#include "core/upload/upload_run.h"
#include "core/watch/file_events.h"
#include "core/watch/settled_files.h"

namespace lumora {

struct WatchOptions {
    double look_every_seconds = 2.0;  // between two looks at the tree
    double settle_seconds = 2.0;      // how long a file must stay unchanged before it is sent
    // Every how many looks the whole tree is looked at even when no folder changed.
    int full_look_every = 15;
    // The wait between looks is slept in slices this long, so that Cancel is seen soon.
    double cancel_poll_seconds = 0.25;
    // How long a photo that stopped changing while incomplete waits for the rest of its bytes.
    double incomplete_limit_seconds = INCOMPLETE_PHOTO_LIMIT_SECONDS;
    // The file system's own events, so that a photo goes as soon as its writer is done with it;
    // empty, or no source for this folder (a network folder): periodic looks only.
    FileEventsFn file_events = system_file_events;
    // With events that tell no close (Windows): how long a changed photo must stay unchanged
    // (the events tell every change, so this can be short). Where closes are told, a photo still
    // open settles in settle_seconds.
    double quiet_seconds = 0.5;
    // With events: how often a photo waiting to settle is looked at again.
    double settle_look_seconds = 0.25;
    // With events: a look at the tree this often all the same, for what events may miss.
    double event_look_every_seconds = 30;
    // While nothing is being sent, how often the service's health is looked at, so that the
    // watch's line tells a lost connection at rest as a run's does; while the service is away,
    // the looks follow the outage's retry delays.
    double service_look_every_seconds = 30;
};

// Uploads the photos of the folder tree as they arrive, until request.cancel_check answers true:
// what the folder holds first, then every new photo once it is whole: at once when the file
// system says that its writer closed it, else once it has stopped changing (a photo still being
// copied is never sent half). Without the file system's events the tree is looked at periodically.
// The whole watch is one upload session: each look hands its settled photos over (already-uploaded
// skip, fitting, retries, a lost connection ridden out) and the watch goes on looking while they
// are sent, so the counts, the per-photo lines and the connections carry on from one look to the
// next. Photos that
// cannot be handed over (the sending cannot start) wait and are tried again, 2, 4, 8, 16, 30 … s
// later. A later photo whose base name an earlier photo of the watch already has fails naming both.
// Between looks the progress sink gets Watching records with the figures of the whole watch; the
// summary covers the whole watch and is marked cancelled, since only cancelling ends a watch.
// Throws Failure before anything is watched when the event has no usable quality.
UploadSummary watch_folder(const std::filesystem::path& folder, const UploadRunRequest& request,
                           const WatchOptions& options = {});

}  // namespace lumora
