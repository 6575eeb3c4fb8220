// HEIC/HEIF: the top-level boxes of the file follow one another up to its end, and every piece
// of image data that the item locations ("iloc") place in the file lies inside it. The second
// check finds a file cut just after its "meta" box, where the boxes still add up. A decoder
// reads the boxes and the data they place: up to the last box, or the last piece of data when
// that lies beyond it.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "core/photo/photo_end.h"

namespace lumora {
namespace {

// An item location box of real photos holds a few hundred items at the most; far larger is no
// photo's.
constexpr std::uint64_t MOST_LOCATION_BYTES = 16 << 20;

struct Box {
    std::string type;
    std::uint64_t content = 0;
    std::uint64_t end = 0;
};

bool printable(std::string_view type) {
    return std::all_of(type.begin(), type.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The box at `at`, running at most to `limit`; nothing when its header or its length runs
// past it.
std::optional<Box> box_at(ByteSource& bytes, std::uint64_t at, std::uint64_t limit) {
    auto size = bytes.be(at, 4);
    std::string_view type = bytes.read(at + 4, 4);
    if (!size || type.size() != 4 || limit - at < 8 || !printable(type)) return std::nullopt;
    Box box{std::string(type), at + 8, 0};
    std::uint64_t length = *size;
    if (length == 1) {
        auto large = bytes.be(at + 8, 8);
        if (!large || limit - at < 16) return std::nullopt;
        length = *large;
        box.content = at + 16;
    } else if (length == 0) {
        length = limit - at;
    }
    if (length < box.content - at || length > limit - at) return std::nullopt;
    box.end = at + length;
    return box;
}

// Item locations: version, sizes of the fields, then per item its extents. The extent that ends
// last in the file holds the last data written: it must not end in zeros to the file's end (coded
// pictures never end in a zero byte; an EXIF block in a few at the most).
PhotoEnd item_data_inside(ByteSource& file, std::string_view location_box,
                          std::uint64_t& data_end) {
    BytesInMemory in(location_box);
    auto version = in.byte(0);
    auto sizes = in.be(4, 2);
    if (!version || !sizes || *version > 2) return PhotoEnd::Damaged;
    auto offset_bytes = static_cast<std::size_t>(*sizes >> 12);
    auto length_bytes = static_cast<std::size_t>((*sizes >> 8) & 0xF);
    auto base_bytes = static_cast<std::size_t>((*sizes >> 4) & 0xF);
    std::size_t index_bytes = *version >= 1 ? (*sizes & 0xF) : 0;
    std::size_t id_bytes = *version == 2 ? 4 : 2;
    std::uint64_t at = 6;
    std::uint64_t last_start = 0;
    std::uint64_t last_end = 0;
    auto items = in.be(at, id_bytes);
    at += id_bytes;
    if (!items) return PhotoEnd::Damaged;
    for (std::uint64_t item = 0; item < *items; ++item) {
        at += id_bytes;
        std::uint64_t method = 0;
        if (*version >= 1) {
            auto field = in.be(at, 2);
            if (!field) return PhotoEnd::Damaged;
            method = *field & 0xF;
            at += 2;
        }
        auto reference = in.be(at, 2);
        auto base = in.be(at + 2, base_bytes);
        auto extents = in.be(at + 2 + base_bytes, 2);
        if (!reference || !base || !extents) return PhotoEnd::Damaged;
        at += 2 + base_bytes + 2;
        // Extents of no bytes are all alike (the whole file from the base): one check does.
        bool empty_extents = index_bytes + offset_bytes + length_bytes == 0;
        std::uint64_t checked = empty_extents ? std::min<std::uint64_t>(*extents, 1) : *extents;
        for (std::uint64_t extent = 0; extent < checked; ++extent) {
            at += index_bytes;
            auto offset = in.be(at, offset_bytes);
            auto length = in.be(at + offset_bytes, length_bytes);
            if (!offset || !length) return PhotoEnd::Damaged;
            at += offset_bytes + length_bytes;
            // Only data placed in this file by offset (not inside the box, not in another file).
            if (method != 0 || *reference != 0) continue;
            if (*base > file.size() || *offset > file.size() - *base) return PhotoEnd::EndsEarly;
            // A length of 0 means up to the end of the file.
            const std::uint64_t start = *base + *offset;
            if (!file.has(start, *length)) return PhotoEnd::EndsEarly;
            const std::uint64_t end = *length == 0 ? file.size() : start + *length;
            if (end > last_end) {
                last_start = start;
                last_end = end;
            }
        }
    }
    data_end = last_end;
    return file.zero_tail(last_start, last_end, UNWRITTEN_ZEROS) ? PhotoEnd::EndsEarly
                                                                 : PhotoEnd::Whole;
}

// The "meta" box is a full box: four bytes of version and flags before its children.
PhotoEnd meta_end(ByteSource& bytes, const Box& meta, std::uint64_t& data_end) {
    for (std::uint64_t at = meta.content + 4; at < meta.end;) {
        auto child = box_at(bytes, at, meta.end);
        if (!child) return PhotoEnd::Damaged;
        if (child->type == "iloc") {
            std::uint64_t length = child->end - child->content;
            if (length > MOST_LOCATION_BYTES) return PhotoEnd::Damaged;
            std::string location(bytes.read(child->content, static_cast<std::size_t>(length)));
            if (location.size() != length) return PhotoEnd::EndsEarly;
            return item_data_inside(bytes, location, data_end);
        }
        at = child->end;
    }
    return PhotoEnd::Damaged;  // no item is anywhere
}

// Whether the UNWRITTEN_ZEROS bytes from `at` (fewer at the file's end) are all zeros.
bool zeros_at(ByteSource& bytes, std::uint64_t at) {
    const std::string_view run = bytes.read(at, static_cast<std::size_t>(UNWRITTEN_ZEROS));
    return !run.empty() && std::all_of(run.begin(), run.end(), [](char c) { return c == 0; });
}

}  // namespace

PhotoEnd heif_end(ByteSource& bytes, std::uint64_t& read_to) {
    bool has_meta = false;
    std::uint64_t data_end = 0;
    std::uint64_t at = 0;
    while (at < bytes.size()) {
        auto box = box_at(bytes, at, bytes.size());
        if (!box) {
            // Zeros after the last box are padding; anything else is a box cut short. The zeros
            // where the next box would begin and at the file's end tell padding, whose bytes no
            // decoder reads, without reading up to 2 GB of it.
            if (has_meta && zeros_at(bytes, at) &&
                zeros_at(bytes, bytes.size() - std::min(bytes.size() - at, UNWRITTEN_ZEROS)))
                break;
            return PhotoEnd::EndsEarly;
        }
        if (box->type == "meta" && !has_meta) {
            has_meta = true;
            PhotoEnd end = meta_end(bytes, *box, data_end);
            if (end != PhotoEnd::Whole) return end;
        }
        at = box->end;
    }
    if (!has_meta) return PhotoEnd::EndsEarly;
    read_to = std::max(at, data_end);
    return PhotoEnd::Whole;
}

}  // namespace lumora
