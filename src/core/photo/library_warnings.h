#pragma once

// The image libraries (libvips and the loaders under it) tell their warnings through GLib's log,
// which prints them on standard error: a damaged photo can give thousands of lines. The photo
// engine takes them instead. While a LibraryWarningSink is alive on a thread, the warnings given
// on that thread go to it, one line each (a run's log); without one they are dropped.

#include <functional>
#include <string_view>

namespace lumora {

class LibraryWarningSink {
  public:
    explicit LibraryWarningSink(std::function<void(std::string_view)> sink);
    ~LibraryWarningSink();
    LibraryWarningSink(const LibraryWarningSink&) = delete;
    LibraryWarningSink& operator=(const LibraryWarningSink&) = delete;

    void take(std::string_view line) const { sink_(line); }

  private:
    std::function<void(std::string_view)> sink_;
    LibraryWarningSink* outer_;
};

namespace photo_codec {

// Takes GLib's log of the image library's domain for the sinks above (once, at the library's
// start).
void take_library_warnings();

}  // namespace photo_codec
}  // namespace lumora
