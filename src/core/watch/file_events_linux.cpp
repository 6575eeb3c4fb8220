// The Linux layer of the watch's file events: inotify, one watch per folder of the tree.
#ifdef __linux__

#include <poll.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <unordered_map>

#include "core/watch/file_events.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t FOLDER_EVENTS = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY |
                                        IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF |
                                        IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// File systems whose changes can come from other computers, which no local event reports.
bool is_network_folder(const fs::path& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return true;  // unknown: look periodically
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x6969UL:      // NFS
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x65735546UL:  // FUSE (sshfs, rclone and other remote mounts)
        case 0x564C:        // NCP
        case 0x7461636fUL:  // OCFS2
        case 0x47504653UL:  // GPFS
        case 0x00C36400UL:  // Ceph
        case 0x013111A8UL:  // IBRIX
        case 0x19830326UL:  // FhGFS / BeeGFS
        case 0x0BD00BD0UL:  // Lustre
        case 0x6B414653UL:  // AFS
        case 0x5346414FUL:  // OpenAFS
            return true;
        default:
            return false;
    }
}

class InotifyEvents : public FileEventSource {
  public:
    explicit InotifyEvents(int descriptor) : descriptor_(descriptor) {}
    ~InotifyEvents() override { ::close(descriptor_); }
    InotifyEvents(const InotifyEvents&) = delete;
    InotifyEvents& operator=(const InotifyEvents&) = delete;

    // Watches the folder and every folder below it (not linked ones); false when one could not be
    // watched.
    bool add_tree(const fs::path& folder) {
        if (!add_folder(folder)) return false;
        std::error_code error;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                            error);
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            std::error_code kind_error;
            if (it->is_symlink(kind_error)) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_directory(kind_error) && !add_folder(it->path())) return false;
        }
        return true;
    }

    bool tells_when_closed() const override { return true; }

    FileEventBatch wait(double seconds) override {
        FileEventBatch batch;
        pollfd ready{descriptor_, POLLIN, 0};
        const int timeout_ms = static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0));
        if (::poll(&ready, 1, timeout_ms) <= 0) return batch;
        // Everything that came, without waiting for more.
        alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
        for (;;) {
            const ssize_t length = ::read(descriptor_, buffer.data(), buffer.size());
            if (length <= 0) break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                take(*event, batch);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return batch;
    }

  private:
    bool add_folder(const fs::path& folder) {
        const int watch = ::inotify_add_watch(descriptor_, folder.c_str(), FOLDER_EVENTS);
        if (watch < 0) return false;
        folders_[watch] = folder;
        if (root_watch_ < 0) root_watch_ = watch;
        return true;
    }

    void take(const inotify_event& event, FileEventBatch& batch) {
        if (event.mask & IN_Q_OVERFLOW) {
            batch.look_again = true;
            return;
        }
        const auto folder = folders_.find(event.wd);
        if (folder == folders_.end()) return;
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            // A folder went (or was moved): a look finds what it held, and where.
            batch.look_again = true;
            if (event.wd == root_watch_) batch.ended = true;
            if (event.mask & IN_IGNORED) folders_.erase(folder);
            return;
        }
        if (event.len == 0) return;
        const fs::path path = folder->second / event.name;
        if (event.mask & IN_ISDIR) {
            // A new folder may hold photos already (moved in, or copied faster than its watch was
            // set): it is watched from now on and looked at whole.
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && !add_tree(path)) batch.ended = true;
            batch.look_again = true;
            return;
        }
        batch.events.push_back({path, (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0});
    }

    int descriptor_;
    int root_watch_ = -1;
    std::unordered_map<int, fs::path> folders_;
};

}  // namespace

std::unique_ptr<FileEventSource> system_file_events(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error) || is_network_folder(folder)) return nullptr;
    const int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) return nullptr;
    auto events = std::make_unique<InotifyEvents>(descriptor);
    // Beyond the system's limit of watches the tree is looked at periodically instead.
    if (!events->add_tree(folder)) return nullptr;
    return events;
}

}  // namespace lumora

#endif  // __linux__
