/*
 * Gives libvips a photo either from memory or from the leading part of its file, read on demand.
 * For a file, photo_source ties a FileRange to a custom source, whose read and seek signals reach
 * it through the callbacks and share its one position. The source owns the range and deletes it
 * when finalized.
 */
#include "core/photo/file_range.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace lumora::photo_codec {

// file_ is declared before length_, so it is already open when its size caps the length.
FileRange::FileRange(const std::filesystem::path& file, std::uint64_t length)
    : file_(file), length_(std::min(length, file_.size())) {}

std::int64_t FileRange::read(void* out, std::uint64_t count) noexcept {
    // For length 100 and position 90, a request for 64 becomes 10.
    count = std::min(count, length_ - position_);
    try {
        const std::size_t got =
            file_.read_into(position_, static_cast<char*>(out), static_cast<std::size_t>(count));
        position_ += got;
        return static_cast<std::int64_t>(got);
    } catch (const std::exception&) {
        // An exception must not unwind into libvips's C code; the position stays unmoved.
        return -1;
    }
}

std::int64_t FileRange::seek(std::int64_t offset, int whence) noexcept {
    const auto from = static_cast<std::int64_t>(whence == SEEK_CUR   ? position_
                                                : whence == SEEK_END ? length_
                                                                     : 0);
    const std::int64_t to = from + offset;
    // The end itself is allowed: with length 100, SEEK_END with -20 gives 80, with 0 gives 100,
    // with 1 gives -1.
    if (to < 0 || static_cast<std::uint64_t>(to) > length_) return -1;
    position_ = static_cast<std::uint64_t>(to);
    return to;
}

namespace {

gint64 read_range(VipsSourceCustom*, void* buffer, gint64 length, void* range) {
    return static_cast<FileRange*>(range)->read(buffer, static_cast<std::uint64_t>(length));
}

gint64 seek_range(VipsSourceCustom*, gint64 offset, int whence, void* range) {
    return static_cast<FileRange*>(range)->seek(offset, whence);
}

void delete_range(void* range) {
    delete static_cast<FileRange*>(range);
}

}  // namespace

vips::VSource photo_source(const PhotoInput& input) {
    if (input.in_memory()) {
        return vips::VSource::new_from_memory(input.bytes().data(), input.bytes().size());
    }
    auto* range = new FileRange(input.file(), input.size());
    VipsSourceCustom* custom = vips_source_custom_new();
    // The range lives as long as the source, which the loader keeps while pixels are read.
    g_object_set_data_full(G_OBJECT(custom), "lumora-file-range", range, delete_range);
    g_signal_connect(custom, "read", G_CALLBACK(read_range), range);
    g_signal_connect(custom, "seek", G_CALLBACK(seek_range), range);
    // The wrapper takes over the reference from vips_source_custom_new, so no unref is needed
    // here.
    return vips::VSource(VIPS_SOURCE(custom));
}

}  // namespace lumora::photo_codec
