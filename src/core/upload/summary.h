#pragma once

#include <string>
#include <vector>

namespace lumora {

struct UploadFailure {
    std::string filename;
    std::string error;
};

struct UploadSummary {
    std::string event_name;
    std::string photographer_name;
    std::string folder;
    long long total_files = 0;
    long long uploaded = 0;
    long long failed = 0;
    long long skipped = 0;
    double elapsed_seconds = 0;
    std::vector<UploadFailure> failures;
    bool cancelled = false;
};

// The closing report, lines joined with "\n", no line break at the end.
std::string format_summary(const UploadSummary& summary);

}  // namespace lumora
