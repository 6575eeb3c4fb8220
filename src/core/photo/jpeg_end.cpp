// A JPEG ends with the EOI marker after its last scan. The marker segments before the first
// scan are walked by their lengths; the scans are searched for the markers that end them.

#include <optional>
#include <string_view>

#include "core/photo/photo_end.h"

namespace lumora {
namespace {

constexpr unsigned char START_OF_SCAN = 0xDA;
constexpr unsigned char END_OF_IMAGE = 0xD9;

bool is_standalone(unsigned marker) {
    return marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7);
}

// Markers a writer puts between two scans (tables, restart interval, comments, application
// data); anything else met inside a scan is taken for damaged data.
bool may_stand_between_scans(unsigned marker) {
    return marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDC || marker == 0xDD ||
           marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF);
}

enum class Walk { Scan, EndsEarly, Damaged };
struct HeaderWalk {
    Walk result;
    std::uint64_t scan_data = 0;
};

// From SOI to the first scan's data, segment by segment. Stray bytes before a marker are
// passed over, as the decoder does.
HeaderWalk walk_to_first_scan(ByteSource& bytes) {
    std::uint64_t at = 2;
    for (;;) {
        auto ff = bytes.next_ff(at);
        if (!ff) return {Walk::EndsEarly};
        at = *ff;
        std::optional<unsigned char> marker;
        do {
            marker = bytes.byte(++at);
        } while (marker == 0xFF);
        if (!marker) return {Walk::EndsEarly};
        ++at;
        if (is_standalone(*marker)) continue;
        if (*marker == END_OF_IMAGE) return {Walk::Damaged};  // a JPEG without a picture
        auto length = bytes.be(at, 2);
        if (!length) return {Walk::EndsEarly};
        if (*length < 2) return {Walk::Damaged};
        if (!bytes.has(at, *length)) return {Walk::EndsEarly};
        at += *length;
        if (*marker == START_OF_SCAN) return {Walk::Scan, at};
    }
}

// Where the segment of `marker` whose length field is at `at` ends, when it looks like one a
// writer made: its length fits the file and the next marker follows it. Damaged scan data can
// hold any byte pair, so a lookalike is scanned through instead of trusted.
std::optional<std::uint64_t> segment_between_scans(ByteSource& bytes, unsigned marker,
                                                   std::uint64_t at) {
    auto length = bytes.be(at, 2);
    if (!length || *length < 2 || !bytes.has(at, *length)) return std::nullopt;
    std::uint64_t end = at + *length;
    if (marker == START_OF_SCAN) {
        auto components = bytes.byte(at + 2);
        bool plausible = components && *components >= 1 && *components <= 4 &&
                         *length == 6 + 2 * static_cast<std::uint64_t>(*components);
        return plausible ? std::optional(end) : std::nullopt;
    }
    if (!may_stand_between_scans(marker) || bytes.byte(end) != 0xFF) return std::nullopt;
    return end;
}

// Whether the file's last bytes, after any zero padding, are the end marker, past the first
// scan's data. Picture data never holds FF D9 (a data byte FF is always followed by 00 or a
// restart number), nor do the tables between scans, so a file cut anywhere after the header
// cannot end so: most photos are told whole without reading their picture data.
// Where that end marker ends, or nothing.
std::optional<std::uint64_t> ends_with_end_marker(ByteSource& bytes, std::uint64_t scan_data) {
    constexpr std::uint64_t TAIL_BYTES = 64 << 10;
    const std::uint64_t from =
        bytes.size() > scan_data + TAIL_BYTES ? bytes.size() - TAIL_BYTES : scan_data;
    const std::string_view tail = bytes.read(from, static_cast<std::size_t>(bytes.size() - from));
    const std::size_t last = tail.find_last_not_of('\0');
    if (last == std::string_view::npos || last < 1 ||
        static_cast<unsigned char>(tail[last]) != END_OF_IMAGE ||
        static_cast<unsigned char>(tail[last - 1]) != 0xFF) {
        return std::nullopt;
    }
    return from + last + 1;
}

}  // namespace

PhotoEnd jpeg_end(ByteSource& bytes, std::uint64_t& read_to) {
    HeaderWalk header = walk_to_first_scan(bytes);
    if (header.result == Walk::EndsEarly) return PhotoEnd::EndsEarly;
    if (header.result == Walk::Damaged) return PhotoEnd::Damaged;
    if (auto end = ends_with_end_marker(bytes, header.scan_data)) {
        read_to = *end;
        return PhotoEnd::Whole;
    }
    std::uint64_t at = header.scan_data;
    for (;;) {
        auto ff = bytes.next_ff(at);
        if (!ff) return PhotoEnd::EndsEarly;
        auto next = bytes.byte(*ff + 1);
        if (!next) return PhotoEnd::EndsEarly;
        if (*next == END_OF_IMAGE) {
            read_to = *ff + 2;
            return PhotoEnd::Whole;
        }
        // A 0xFF before another is fill; FF 00 is a stuffed data byte; FF D0-D7 a restart.
        if (*next == 0xFF) {
            at = *ff + 1;
        } else if (*next == 0x00 || (*next >= 0xD0 && *next <= 0xD7)) {
            at = *ff + 2;
        } else {
            at = segment_between_scans(bytes, *next, *ff + 2).value_or(*ff + 2);
        }
    }
}

}  // namespace lumora
