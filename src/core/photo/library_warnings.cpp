#include "core/photo/library_warnings.h"

#include <glib.h>

#include <string>
#include <utility>

namespace lumora {
namespace {

// The innermost sink of this thread; each one remembers the one it hides.
thread_local LibraryWarningSink* current = nullptr;

}  // namespace

LibraryWarningSink::LibraryWarningSink(std::function<void(std::string_view)> sink)
    : sink_(std::move(sink)), outer_(current) {
    current = this;
}

LibraryWarningSink::~LibraryWarningSink() {
    current = outer_;
}

namespace photo_codec {
namespace {

void to_sink(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
    if (current == nullptr || message == nullptr) return;
    std::string line = domain ? std::string(domain) + ": " + message : std::string(message);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    current->take(line);
}

}  // namespace

void take_library_warnings() {
    // Criticals and errors (programming faults) keep GLib's own handling.
    constexpr auto LEVELS = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                        G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
    g_log_set_handler("VIPS", LEVELS, to_sink, nullptr);
}

}  // namespace photo_codec
}  // namespace lumora
