#pragma once

#include <atomic>

#include "devserver/drive.h"
#include "devserver/faults.h"
#include "devserver/handshake_cut.h"
#include "devserver/list_view.h"
#include "devserver/options.h"
#include "devserver/request_log.h"
#include "devserver/shutdown.h"
#include "devserver/store.h"
#include "devserver/throttle.h"
#include "devserver/uploads.h"

namespace lumora::devserver {

// Everything the handlers share. Built once by main, before the server starts.
struct ServerContext {
    ServerContext(Options options_in, Store store_in)
        : options(std::move(options_in)),
          store(std::move(store_in)),
          uploads(options.data_dir),
          drive(options.drive_root),
          log(options.request_log_limit),
          receiving(shutdown),
          sending(shutdown) {
        receiving.set_rate(options.bandwidth_bytes_per_second);
        sending.set_rate(options.download_bandwidth_bytes_per_second);
    }

    Options options;
    Store store;
    Uploads uploads;
    DriveFolder drive;
    FaultBook faults;
    ListView list_view;
    HandshakeCut handshake_cut;
    RequestLog log;
    Shutdown shutdown;
    // A real link has a speed for each direction: what the service receives (upload bodies) and
    // what it sends (answers, Drive files).
    Throttle receiving;
    Throttle sending;
    // API requests being handled right now; stopping waits for them (idle keep-alive
    // connections are not waited for).
    std::atomic<int> requests_in_flight{0};
};

}  // namespace lumora::devserver
