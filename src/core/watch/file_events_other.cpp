// Systems without a layer of their own (macOS: FSEvents is not wired up yet): the watch looks at
// the tree periodically there.
#if !defined(__linux__) && !defined(_WIN32)

#include "core/watch/file_events.h"

namespace lumora {

std::unique_ptr<FileEventSource> system_file_events(const std::filesystem::path&) {
    return nullptr;
}

}  // namespace lumora

#endif
