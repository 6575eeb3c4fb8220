// A TIFF has no end marker: it is whole when every directory, every value a directory points to
// and every strip or tile of image data lies inside the file, and the last of them is not zeros
// to the file's end (a file whose size was set before its bytes). Classic TIFF and BigTIFF, in
// either byte order. A decoder reads nothing but what the directories point to, so it stops
// where the last of those ends (the directories of EXIF, GPS and sub-images included).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

#include "core/photo/photo_end.h"

namespace lumora {
namespace {

enum : std::uint64_t {
    STRIP_OFFSETS = 273,
    STRIP_BYTE_COUNTS = 279,
    TILE_OFFSETS = 324,
    TILE_BYTE_COUNTS = 325,
    SUB_IMAGES = 330,
    EXIF_DIRECTORY = 34665,
    GPS_DIRECTORY = 34853,
    INTEROPERABILITY_DIRECTORY = 40965,
};

bool points_to_directories(std::uint64_t tag) {
    return tag == SUB_IMAGES || tag == EXIF_DIRECTORY || tag == GPS_DIRECTORY ||
           tag == INTEROPERABILITY_DIRECTORY;
}

// More pages than any real file has; a longer chain of directories is taken for a loop.
constexpr std::size_t MOST_DIRECTORIES = 65536;

struct Layout {
    bool big_endian = false;
    std::size_t count_bytes = 2;   // the number of entries of a directory
    std::size_t entry_bytes = 12;  // tag, type, count, value
    std::size_t offset_bytes = 4;  // an offset, and the room for a value inside its entry
};

std::uint64_t type_bytes(std::uint64_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
        case 3:
        case 8:
            return 2;  // SHORT, SSHORT
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;  // LONG, SLONG, FLOAT, IFD
        case 5:
        case 10:
        case 12:
        case 16:
        case 17:
        case 18:
            return 8;  // RATIONAL, DOUBLE, 64-bit
        default:
            return 0;  // unknown to this reader: its size cannot be told
    }
}

// One tag's values: where they are and how each is stored.
struct Values {
    std::uint64_t at = 0;
    std::uint64_t count = 0;
    std::uint64_t each = 0;
};

class TiffWalk {
  public:
    TiffWalk(ByteSource& bytes, Layout layout) : bytes_(bytes), layout_(layout) {}

    std::optional<std::uint64_t> number(std::uint64_t at, std::size_t count) {
        return bytes_.number(at, count, layout_.big_endian);
    }

    // Checks one directory; gives the offset of the next one (0 for none), or what is wrong.
    PhotoEnd directory(std::uint64_t at, std::uint64_t& next) {
        auto entries = number(at, layout_.count_bytes);
        if (!entries) return PhotoEnd::EndsEarly;
        // A directory of zeros is one not written yet (writers put it after the image data).
        if (*entries == 0 && bytes_.only_zeros_from(at)) return PhotoEnd::EndsEarly;
        std::uint64_t first = at + layout_.count_bytes;
        if (*entries > bytes_.size() / layout_.entry_bytes) return PhotoEnd::EndsEarly;
        std::uint64_t after = first + *entries * layout_.entry_bytes;
        if (!bytes_.has(after, layout_.offset_bytes)) return PhotoEnd::EndsEarly;
        reaches(after + layout_.offset_bytes);

        if (!spend(*entries)) return PhotoEnd::Damaged;
        std::optional<Values> offsets, byte_counts;
        for (std::uint64_t i = 0; i < *entries; ++i) {
            std::uint64_t entry = first + i * layout_.entry_bytes;
            auto tag = number(entry, 2);
            auto type = number(entry + 2, 2);
            auto count = number(entry + 4, layout_.offset_bytes);
            if (!tag || !type || !count) return PhotoEnd::EndsEarly;
            // Tags are numbered from 254 up; an entry of zeros to the file's end is unwritten.
            if (*tag == 0 && bytes_.only_zeros_from(entry)) return PhotoEnd::EndsEarly;
            std::uint64_t each = type_bytes(*type);
            if (each == 0) continue;
            if (*count > bytes_.size() / each) return PhotoEnd::EndsEarly;
            Values values{entry + 4 + layout_.offset_bytes, *count, each};
            if (*count * each > layout_.offset_bytes) {
                auto elsewhere = number(values.at, layout_.offset_bytes);
                if (!elsewhere || !bytes_.has(*elsewhere, *count * each)) {
                    return PhotoEnd::EndsEarly;
                }
                values.at = *elsewhere;
                reaches(values.at + *count * each);
            }
            if (points_to_directories(*tag)) note_directories(values);
            if (*tag == STRIP_OFFSETS || *tag == TILE_OFFSETS) offsets = values;
            if (*tag == STRIP_BYTE_COUNTS || *tag == TILE_BYTE_COUNTS) byte_counts = values;
        }
        next = *number(after, layout_.offset_bytes);
        if (!offsets) return PhotoEnd::Whole;
        holds_image_data_ = true;
        return image_data(*offsets, byte_counts);
    }

    bool holds_image_data() const { return holds_image_data_; }

    // Where the last byte that the directories walked so far, and the ones they point to
    // (which are not checked: the photo decodes without them), lies.
    std::uint64_t read_to() {
        while (!pointed_to_.empty()) {
            const std::uint64_t at = *pointed_to_.begin();
            pointed_to_.erase(pointed_to_.begin());
            if (!walked_.insert(at).second || walked_.size() > MOST_DIRECTORIES) continue;
            std::uint64_t next = 0;
            directory(at, next);
        }
        return read_to_;
    }

    // Whether the strip or tile that ends last in the file ends in zeros to the file's end.
    bool last_piece_unwritten() {
        return bytes_.zero_tail(last_start_, last_end_, UNWRITTEN_ZEROS);
    }

  private:
    // Each strip or tile inside the file. Without its byte counts (old writers leave them out)
    // only the start can be checked.
    PhotoEnd image_data(const Values& offsets, const std::optional<Values>& byte_counts) {
        std::uint64_t pieces =
            byte_counts ? std::min(offsets.count, byte_counts->count) : offsets.count;
        if (!spend(pieces)) return PhotoEnd::Damaged;
        for (std::uint64_t i = 0; i < pieces; ++i) {
            auto start = value(offsets, i);
            auto length = byte_counts ? value(*byte_counts, i) : std::optional<std::uint64_t>(1);
            if (!start || !length) return PhotoEnd::Damaged;
            if (!bytes_.has(*start, *length)) return PhotoEnd::EndsEarly;
            reaches(*start + *length);
            if (byte_counts && *start + *length > last_end_) {
                last_start_ = *start;
                last_end_ = *start + *length;
            }
        }
        return PhotoEnd::Whole;
    }

    // The i-th value of a SHORT, LONG or LONG8 tag.
    std::optional<std::uint64_t> value(const Values& values, std::uint64_t i) {
        if (values.each != 2 && values.each != 4 && values.each != 8) return std::nullopt;
        return number(values.at + i * values.each, static_cast<std::size_t>(values.each));
    }

    void reaches(std::uint64_t end) { read_to_ = std::max(read_to_, end); }

    void note_directories(const Values& values) {
        const std::uint64_t count = std::min<std::uint64_t>(values.count, MOST_DIRECTORIES);
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto at =
                values.each == 4 || values.each == 8
                    ? number(values.at + i * values.each, static_cast<std::size_t>(values.each))
                    : std::nullopt;
            if (at && *at != 0) pointed_to_.insert(*at);
        }
    }

    // Directories may point into the same bytes again and again; a real file reads each entry
    // and each strip's numbers once, which takes fewer steps than it has bytes.
    bool spend(std::uint64_t steps) {
        if (steps > steps_left_) return false;
        steps_left_ -= steps;
        return true;
    }

    ByteSource& bytes_;
    Layout layout_;
    bool holds_image_data_ = false;
    std::uint64_t last_start_ = 0;
    std::uint64_t last_end_ = 0;
    std::uint64_t read_to_ = 0;
    std::set<std::uint64_t> pointed_to_;
    std::set<std::uint64_t> walked_;
    std::uint64_t steps_left_ = bytes_.size() / 2 + 1024;
};

}  // namespace

PhotoEnd tiff_end(ByteSource& bytes, std::uint64_t& read_to) {
    Layout layout;
    layout.big_endian = bytes.read(0, 2) == "MM";
    auto version = bytes.number(2, 2, layout.big_endian);
    if (!version) return PhotoEnd::EndsEarly;
    std::optional<std::uint64_t> first;
    if (*version == 43) {  // BigTIFF: 8-byte offsets and counts
        layout = Layout{layout.big_endian, 8, 20, 8};
        if (bytes.number(4, 2, layout.big_endian) != 8) return PhotoEnd::Damaged;
        first = bytes.number(8, 8, layout.big_endian);
    } else {
        first = bytes.number(4, 4, layout.big_endian);
    }
    if (!first) return PhotoEnd::EndsEarly;
    if (*first == 0) return PhotoEnd::Damaged;
    const std::uint64_t header_end = *version == 43 ? 16 : 8;

    TiffWalk walk(bytes, layout);
    std::set<std::uint64_t> seen;
    for (std::uint64_t at = *first; at != 0 && seen.size() < MOST_DIRECTORIES;) {
        if (!seen.insert(at).second) break;  // a loop: every directory in it was checked
        std::uint64_t next = 0;
        PhotoEnd end = walk.directory(at, next);
        if (end != PhotoEnd::Whole) return end;
        at = next;
    }
    if (!walk.holds_image_data()) return PhotoEnd::Damaged;
    if (walk.last_piece_unwritten()) return PhotoEnd::EndsEarly;
    read_to = std::max(walk.read_to(), header_end);
    return PhotoEnd::Whole;
}

}  // namespace lumora
