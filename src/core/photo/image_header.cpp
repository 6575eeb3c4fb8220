/*
 * Recognises a photo's format from its leading bytes and reads its pixel size without decoding it,
 * so that damaged or oversized pictures are refused early. check_image_header matches the
 * signature, hands the bytes to that format's size function, and judge turns the result into a
 * verdict. The size functions read through Reader, which answers out-of-range requests with
 * nothing; they pass that on as an absent size, which judge reports as a damaged header. Nothing
 * is copied or kept between calls: Reader and the box views point into the caller's bytes, which
 * must outlive them.
 */
#include "core/photo/image_header.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace lumora {
namespace {

// Bounds-checked reads of whole numbers; an out-of-range read gives nothing.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    // Written as a subtraction because offsets come from the file: at + count could wrap round for
    // a huge offset and seem to fit.
    bool has(std::size_t at, std::size_t count) const {
        return at <= bytes_.size() && count <= bytes_.size() - at;
    }
    bool starts_with(std::string_view text, std::size_t at = 0) const {
        return has(at, text.size()) && bytes_.compare(at, text.size(), text) == 0;
    }
    // Builds the value from its most significant byte down, walking backwards for little-endian:
    // bytes 01 02 give 258 big-endian and 513 little-endian. The count must be at most 8, or the
    // top bytes are shifted out.
    std::optional<std::uint64_t> number(std::size_t at, std::size_t count, bool big_endian) const {
        if (!has(at, count)) return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t index = big_endian ? at + i : at + count - 1 - i;
            value = (value << 8) | static_cast<unsigned char>(bytes_[index]);
        }
        return value;
    }
    std::optional<std::uint64_t> be(std::size_t at, std::size_t count) const {
        return number(at, count, true);
    }
    std::optional<std::uint64_t> le(std::size_t at, std::size_t count) const {
        return number(at, count, false);
    }
    // Unlike the other reads this one checks no range: test at < size() first. The cast keeps 0xFF
    // from becoming negative where char is signed.
    unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }

  private:
    std::string_view bytes_;
};

struct Size {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// JPEG: the first frame header (SOF0 to SOF15, without DHT, JPG and DAC) before any scan.
std::optional<Size> jpeg_size(const Reader& in) {
    // Skips the two-byte start-of-image marker, which the caller has already matched.
    std::size_t at = 2;
    while (at < in.size()) {
        // The decoder passes over stray bytes before a marker, so this does too.
        while (at < in.size() && in.byte(at) != 0xFF) ++at;
        while (at < in.size() && in.byte(at) == 0xFF) ++at;
        if (at >= in.size()) return std::nullopt;
        unsigned marker = in.byte(at++);
        // These markers carry no length field, so reading one after them would take unrelated
        // bytes for a segment length.
        bool standalone = marker == 0x00 || marker == 0x01 || marker == 0xD8 ||
                          (marker >= 0xD0 && marker <= 0xD7);
        if (standalone) continue;
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before the data
        auto length = in.be(at, 2);
        // The length counts its own two bytes, so anything below 2 is malformed.
        if (!length || *length < 2) return std::nullopt;
        bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // `at` still points to the length field: two bytes of length and one of sample
            // precision come first, then the height, before the width.
            auto height = in.be(at + 3, 2);
            auto width = in.be(at + 5, 2);
            if (!height || !width) return std::nullopt;
            return Size{*width, *height};
        }
        // Lands just past the segment, since `at` is at the length field: a length of 16 read at 4
        // leads to 20. A segment that runs past the bytes ends the loop with no size.
        at += *length;
    }
    return std::nullopt;
}

std::optional<Size> png_size(const Reader& in) {
    // IHDR has to be the first chunk: its type follows the 8-byte signature and a 4-byte length,
    // which puts the width at 16 and the height at 20.
    if (!in.starts_with("IHDR", 12)) return std::nullopt;
    auto width = in.be(16, 4);
    auto height = in.be(20, 4);
    if (!width || !height) return std::nullopt;
    return Size{*width, *height};
}

// GIF: the logical screen; the loader's own view, frames included, is checked after opening.
std::optional<Size> gif_size(const Reader& in) {
    auto width = in.le(6, 2);
    auto height = in.le(8, 2);
    if (!width || !height) return std::nullopt;
    return Size{*width, *height};
}

std::optional<Size> bmp_size(const Reader& in) {
    // The 14-byte file header is followed by the info header, whose first field is its own size
    // and tells the layouts apart.
    auto header = in.le(14, 4);
    if (!header) return std::nullopt;
    if (*header == 12) {  // the oldest form: 16-bit sizes
        auto width = in.le(18, 2);
        auto height = in.le(20, 2);
        if (!width || !height) return std::nullopt;
        return Size{*width, *height};
    }
    auto width = in.le(18, 4);
    auto height = in.le(22, 4);
    if (!width || !height) return std::nullopt;
    // Signed: a negative height means rows stored top-down.
    auto magnitude = [](std::uint64_t value) {
        // Read as signed 32-bit, then widened before negating, because the lowest 32-bit value has
        // no positive counterpart: 0xFFFFF448 is -3000 and gives 3000.
        auto signed_value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        return static_cast<std::uint64_t>(
            signed_value < 0 ? -static_cast<std::int64_t>(signed_value) : signed_value);
    };
    return Size{magnitude(*width), magnitude(*height)};
}

// TIFF and BigTIFF: ImageWidth and ImageLength of the first directory (the page decoded).
std::optional<Size> tiff_size(const Reader& in) {
    bool big_endian = in.starts_with("MM");
    auto version = in.number(2, 2, big_endian);
    if (!version) return std::nullopt;
    bool big_tiff = *version == 43;
    std::size_t count_bytes = big_tiff ? 8 : 2;
    std::size_t entry_bytes = big_tiff ? 20 : 12;
    std::size_t value_at = big_tiff ? 12 : 8;
    // Classic TIFF has a 4-byte directory offset at 4; BigTIFF has an 8-byte one at 8. Entry
    // count, entry size and value position differ as well, hence the variables above.
    auto directory = big_tiff ? in.number(8, 8, big_endian) : in.number(4, 4, big_endian);
    if (!directory || !in.has(*directory, count_bytes)) return std::nullopt;
    auto entries = in.number(*directory, count_bytes, big_endian);
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t first = *directory + count_bytes;
    // The entry count comes from the file, so the range check is what bounds the loop. It also
    // guarantees that the tag and type reads below succeed. For a classic directory at 8, entries
    // start at 10 and the third is at 34.
    for (std::uint64_t i = 0; i < *entries && in.has(first + i * entry_bytes, entry_bytes); ++i) {
        std::size_t entry = first + i * entry_bytes;
        auto tag = in.number(entry, 2, big_endian);
        auto type = in.number(entry + 2, 2, big_endian);
        // Types 3, 4 and 16 are whole numbers of 2, 4 and 8 bytes; other types get 0 and are
        // skipped.
        std::size_t value_bytes = *type == 3 ? 2 : *type == 4 ? 4 : *type == 16 ? 8 : 0;
        if (value_bytes == 0 || (*tag != 256 && *tag != 257)) continue;
        // An 8-byte value does not fit a classic entry (it would be stored elsewhere), and the
        // value may lie past the bytes at hand.
        if (value_bytes > entry_bytes - value_at) continue;
        // Short values sit at the start of the value field in either byte order, so only
        // value_bytes are read, not the whole field.
        auto value = in.number(entry + value_at, value_bytes, big_endian);
        if (!value) continue;
        (*tag == 256 ? width : height) = *value;
    }
    // Zero also stands for a tag that was not found or not readable.
    if (width == 0 || height == 0) return std::nullopt;
    return Size{width, height};
}

std::optional<Size> webp_size(const Reader& in) {
    // The chunk's data begins after the 12-byte RIFF header and the chunk's own 8-byte header.
    constexpr std::size_t DATA = 20;
    if (in.starts_with("VP8 ", 12)) {
        if (!in.starts_with("\x9d\x01\x2a", DATA + 3)) return std::nullopt;
        auto width = in.le(DATA + 6, 2);
        auto height = in.le(DATA + 8, 2);
        if (!width || !height) return std::nullopt;
        // The low 14 bits are the size; the upper two are a scaling hint and must be masked off.
        return Size{*width & 0x3FFF, *height & 0x3FFF};
    }
    if (in.starts_with("VP8L", 12)) {
        auto bits = in.le(DATA + 1, 4);
        if (!in.starts_with("\x2f", DATA) || !bits) return std::nullopt;
        // Two 14-bit fields packed one after the other, each storing the size less one: a stored
        // 3999 means 4000.
        return Size{(*bits & 0x3FFF) + 1, ((*bits >> 14) & 0x3FFF) + 1};
    }
    if (in.starts_with("VP8X", 12)) {
        // The canvas size follows four bytes of flags and reserved space, as 24-bit numbers less
        // one: 9F 0F 00 is 3999, so 4000 pixels.
        auto width = in.le(DATA + 4, 3);
        auto height = in.le(DATA + 7, 3);
        if (!width || !height) return std::nullopt;
        return Size{*width + 1, *height + 1};
    }
    return std::nullopt;
}

// One box of an ISO media file: where its content starts and ends.
struct IsoBoxView {
    std::string_view type;
    std::size_t content = 0;
    std::size_t end = 0;
};

// The boxes between `from` and `to`, in order; stops at the first malformed one.
template <typename Visit>
void for_each_box(const Reader& in, std::string_view bytes, std::size_t from, std::size_t to,
                  Visit visit) {
    std::size_t at = from;
    // `to` must not exceed the size of the bytes; this test then guarantees that the 4-byte size
    // read below succeeds.
    while (at + 8 <= to) {
        auto size = in.be(at, 4);
        std::size_t header = 8;
        std::uint64_t length = *size;
        // A size of 1 means that the real length follows in 8 bytes, making the header 16 bytes
        // long; 0 means that the box runs to the end of its parent.
        if (length == 1) {
            auto large = in.be(at + 8, 8);
            if (!large) return;
            length = *large;
            header = 16;
        } else if (length == 0) {
            length = to - at;
        }
        // A length shorter than the header could leave `at` in place and loop for ever. The upper
        // bound keeps a child inside its parent, and also means that a box cut off by the end of
        // the bytes is not visited.
        if (length < header || length > to - at) return;
        IsoBoxView box{bytes.substr(at + 4, 4), at + header, at + static_cast<std::size_t>(length)};
        if (!visit(box)) return;
        at = box.end;
    }
}

constexpr std::array<std::string_view, 10> HEIF_BRANDS = {"heic", "heix", "heim", "heis", "hevc",
                                                          "hevx", "hevm", "hevs", "mif1", "msf1"};

bool is_heif(const Reader& in, std::string_view bytes) {
    if (!in.starts_with("ftyp", 4)) return false;
    auto size = in.be(0, 4);
    if (!size || *size < 16 || !in.has(0, *size)) return false;
    auto is_brand = [](std::string_view brand) {
        return std::find(HEIF_BRANDS.begin(), HEIF_BRANDS.end(), brand) != HEIF_BRANDS.end();
    };
    if (is_brand(bytes.substr(8, 4))) return true;
    // Compatible brands start at 16, after the main brand at 8 and the minor version at 12. With a
    // size of 24, those at 16 and 20 are tried.
    for (std::size_t at = 16; at + 4 <= *size; at += 4) {
        if (is_brand(bytes.substr(at, 4))) return true;
    }
    return false;
}

// HEIF: the largest image spatial extent ("ispe") among the item properties, so that a grid's
// full size counts, not only its tiles'.
std::optional<Size> heif_size(const Reader& in, std::string_view bytes) {
    Size largest;
    auto consider = [&](const IsoBoxView& ispe) {
        if (ispe.end - ispe.content < 12) return;
        auto width = in.be(ispe.content + 4, 4);  // after the version and flags
        auto height = in.be(ispe.content + 8, 4);
        // Both sides are 32-bit here, so the products fit in 64 bits. Of equal areas, the later
        // one is kept.
        if (width && height && *width * *height >= largest.width * largest.height) {
            largest = Size{*width, *height};
        }
    };
    // Calls `then` for every direct child of the wanted type. `skip` passes over the version and
    // flags of a parent that has them: 4 bytes for "meta", none for "iprp" and "ipco".
    auto inside = [&](const IsoBoxView& parent, std::string_view wanted, std::size_t skip,
                      auto then) {
        for_each_box(in, bytes, parent.content + skip, parent.end, [&](const IsoBoxView& child) {
            if (child.type == wanted) then(child);
            return true;
        });
    };
    for_each_box(in, bytes, 0, in.size(), [&](const IsoBoxView& top) {
        if (top.type != "meta") return true;
        inside(top, "iprp", 4, [&](const IsoBoxView& iprp) {
            inside(iprp, "ipco", 0,
                   [&](const IsoBoxView& ipco) { inside(ipco, "ispe", 0, consider); });
        });
        // Returning false ends the walk, so only the first "meta" box counts.
        return false;
    });
    if (largest.width == 0) return std::nullopt;
    return largest;
}

HeaderVerdict judge(PhotoFormat format, std::optional<Size> size) {
    HeaderVerdict verdict;
    verdict.format = format;
    // A size that could not be read and a side of zero are treated alike; the format is still
    // reported with the problem.
    if (!size || size->width == 0 || size->height == 0) {
        verdict.problem = DAMAGED_HEADER_MESSAGE;
        return verdict;
    }
    // Each side is below 2^32, so the product cannot overflow.
    verdict.width = static_cast<long long>(size->width);
    verdict.height = static_cast<long long>(size->height);
    // A photo of exactly MAX_PHOTO_PIXELS passes. A larger one keeps its width and height in the
    // verdict beside the message.
    if (size->width * size->height > static_cast<std::uint64_t>(MAX_PHOTO_PIXELS)) {
        verdict.problem = too_many_pixels_message(verdict.width, verdict.height);
    }
    return verdict;
}

}  // namespace

std::string too_many_pixels_message(long long width, long long height) {
    return "The photo is too large to process: " + std::to_string(width) + " x " +
           std::to_string(height) + " pixels (at most " + std::to_string(MAX_PHOTO_PIXELS) +
           " pixels).";
}

HeaderVerdict check_image_header(std::string_view bytes) {
    Reader in(bytes);
    if (bytes.empty()) return HeaderVerdict{std::nullopt, 0, 0, "The file is empty."};
    if (in.starts_with("\xff\xd8\xff")) return judge(PhotoFormat::Jpeg, jpeg_size(in));
    if (in.starts_with("\x89PNG\r\n\x1a\n")) return judge(PhotoFormat::Png, png_size(in));
    if (in.starts_with("GIF87a") || in.starts_with("GIF89a")) {
        return judge(PhotoFormat::Gif, gif_size(in));
    }
    if (in.starts_with("BM")) return judge(PhotoFormat::Bmp, bmp_size(in));
    // The lengths are given explicitly because these signatures contain a zero byte, at which a
    // plain literal would end: "MM\0*" would shrink to "MM".
    if (in.starts_with(std::string_view("II*\0", 4)) ||
        in.starts_with(std::string_view("MM\0*", 4)) ||
        in.starts_with(std::string_view("II+\0", 4)) ||
        in.starts_with(std::string_view("MM\0+", 4))) {
        return judge(PhotoFormat::Tiff, tiff_size(in));
    }
    if (in.starts_with("RIFF") && in.starts_with("WEBP", 8)) {
        return judge(PhotoFormat::WebP, webp_size(in));
    }
    // HEIF has no fixed first bytes, since the file begins with a box size, so it is recognised by
    // its brands after the plain signatures have failed.
    if (is_heif(in, bytes)) return judge(PhotoFormat::Heif, heif_size(in, bytes));
    return HeaderVerdict{std::nullopt, 0, 0, NOT_A_PHOTO_MESSAGE};
}

}  // namespace lumora
