// The Windows layer of the watch's file events: ReadDirectoryChangesW over the whole tree.
#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/watch/file_events.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

constexpr DWORD WATCHED_CHANGES = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                  FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr DWORD BUFFER_BYTES = 64 * 1024;

// A folder on another computer (a mapped or UNC share): changes made there raise no event here
// that can be trusted.
bool is_network_folder(const fs::path& folder) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    if (error) return true;
    const std::wstring text = absolute.wstring();
    if (text.rfind(L"\\\\", 0) == 0) return true;  // \\server\share
    const std::wstring root = absolute.root_path().wstring();
    return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

class DirectoryChanges : public FileEventSource {
  public:
    DirectoryChanges(fs::path folder, HANDLE directory, HANDLE signal)
        : folder_(std::move(folder)),
          directory_(directory),
          signal_(signal),
          buffer_(BUFFER_BYTES / sizeof(DWORD)) {
        overlapped_.hEvent = signal_;
    }
    ~DirectoryChanges() override {
        if (pending_) {
            CancelIoEx(directory_, &overlapped_);
            DWORD ignored = 0;
            GetOverlappedResult(directory_, &overlapped_, &ignored, TRUE);
        }
        CloseHandle(directory_);
        CloseHandle(signal_);
    }
    DirectoryChanges(const DirectoryChanges&) = delete;
    DirectoryChanges& operator=(const DirectoryChanges&) = delete;

    // Asks for the next changes; false when the folder can no longer be read.
    bool ask() {
        ResetEvent(signal_);
        pending_ = ReadDirectoryChangesW(directory_, buffer_.data(),
                                         static_cast<DWORD>(buffer_.size() * sizeof(DWORD)), TRUE,
                                         WATCHED_CHANGES, nullptr, &overlapped_, nullptr) != 0;
        return pending_;
    }

    FileEventBatch wait(double seconds) override {
        FileEventBatch batch;
        if (!pending_ && !ask()) {
            batch.ended = true;
            batch.look_again = true;
            return batch;
        }
        const auto timeout_ms = static_cast<DWORD>(std::ceil(std::max(0.0, seconds) * 1000.0));
        if (WaitForSingleObject(signal_, timeout_ms) != WAIT_OBJECT_0) return batch;
        DWORD length = 0;
        pending_ = false;
        if (!GetOverlappedResult(directory_, &overlapped_, &length, FALSE)) {
            // The folder went away, or its handle broke.
            batch.ended = true;
            batch.look_again = true;
            return batch;
        }
        if (length == 0) {
            batch.look_again = true;  // more changed than the buffer held
        } else {
            read_changes(length, batch);
        }
        if (!ask()) batch.ended = true;
        return batch;
    }

  private:
    void read_changes(DWORD length, FileEventBatch& batch) const {
        const auto* start = reinterpret_cast<const char*>(buffer_.data());
        for (DWORD at = 0; at < length;) {
            const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(start + at);
            const std::wstring name(change->FileName, change->FileNameLength / sizeof(WCHAR));
            const fs::path path = folder_ / fs::path(name);
            std::error_code error;
            if (fs::is_directory(path, error)) {
                batch.look_again = true;  // a folder came, went or was renamed
            } else if (change->Action == FILE_ACTION_REMOVED ||
                       change->Action == FILE_ACTION_RENAMED_OLD_NAME) {
                batch.look_again = true;
            } else {
                // Windows says nothing of a writer closing the file; a file renamed into place
                // was written whole under its old name.
                batch.events.push_back({path, change->Action == FILE_ACTION_RENAMED_NEW_NAME});
            }
            if (change->NextEntryOffset == 0) break;
            at += change->NextEntryOffset;
        }
    }

    fs::path folder_;
    HANDLE directory_;
    HANDLE signal_;
    OVERLAPPED overlapped_{};
    std::vector<DWORD> buffer_;  // DWORD-aligned, as the call requires
    bool pending_ = false;
};

}  // namespace

std::unique_ptr<FileEventSource> system_file_events(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error) || is_network_folder(folder)) return nullptr;
    const HANDLE directory = CreateFileW(
        folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return nullptr;
    const HANDLE signal = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (signal == nullptr) {
        CloseHandle(directory);
        return nullptr;
    }
    auto changes = std::make_unique<DirectoryChanges>(folder, directory, signal);
    if (!changes->ask()) return nullptr;
    return changes;
}

}  // namespace lumora

#endif  // _WIN32
