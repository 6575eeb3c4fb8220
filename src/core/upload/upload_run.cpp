/*
 * Carries out a whole upload as a single session: every photo is handed over once, then finishing
 * waits for their ends and yields the summary.
 */
#include "core/upload/upload_run.h"

#include <utility>

#include "core/upload/upload_session.h"

namespace lumora {

UploadSummary run_upload(RunFiles files, const std::string& folder, const UploadRunRequest& request,
                         const std::vector<UploadFailure>& unreadable) {
    UploadSession session(folder, request);
    session.add(std::move(files), unreadable);
    return session.finish();
}

UploadSummary run_upload(const std::vector<RunFile>& files, const std::string& folder,
                         const UploadRunRequest& request,
                         const std::vector<UploadFailure>& unreadable) {
    // The explicit RunFiles picks the other overload; passing the vector itself would call this
    // one again without end.
    return run_upload(RunFiles(files), folder, request, unreadable);
}

}  // namespace lumora
