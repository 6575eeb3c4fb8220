/*
 * Holds a photo either as bytes in memory or as a file path with its leading bytes, depending on
 * how its decoder reads. A caller's string is only pointed to, so it must outlive the input. A
 * file's start is looked at first, and the rest is loaded unless the format is read by offset.
 */
#include "core/photo/photo_input.h"

#include <algorithm>
#include <new>

#include "core/photo/bmp_layout.h"
#include "core/photo/byte_source.h"
#include "core/photo/memory_failure.h"

namespace lumora {
namespace {

// The photos whose decoders read by offset: a TIFF's directories and strips, a HEIF's boxes, a
// plain BMP's rows.
bool read_by_offset(std::string_view leading) {
    // The length 4 is given because the patterns contain a zero byte, where a plain literal would
    // end.
    const bool tiff = leading.starts_with(std::string_view("II*\0", 4)) ||
                      leading.starts_with(std::string_view("MM\0*", 4)) ||
                      leading.starts_with(std::string_view("II+\0", 4)) ||
                      leading.starts_with(std::string_view("MM\0+", 4));
    const bool heif = leading.size() >= 12 && leading.compare(4, 4, "ftyp") == 0;
    return tiff || heif || plain_bmp_layout(leading);
}

}  // namespace

PhotoInput::PhotoInput(const std::string& bytes) : bytes_(&bytes), size_(bytes.size()) {}

PhotoInput PhotoInput::read_from(const std::filesystem::path& file, std::uint64_t length) {
    PhotoInput input;
    input.file_ = file;
    try {
        BytesInFile in(file);
        input.size_ = std::min(length, in.size());
        const auto leading =
            static_cast<std::size_t>(std::min<std::uint64_t>(input.size_, LEADING_BYTES));
        input.leading_.resize(leading);
        input.leading_.resize(in.read_into(0, input.leading_.data(), leading));
        // A file that fits wholly in the leading bytes is kept in memory whatever its format.
        if (input.leading_.size() == input.size_ || !read_by_offset(input.leading_)) {
            auto bytes = std::make_shared<std::string>(std::move(input.leading_));
            bytes->resize(static_cast<std::size_t>(input.size_));
            const std::size_t rest = bytes->size() - leading;
            bytes->resize(leading + in.read_into(leading, bytes->data() + leading, rest));
            input.size_ = bytes->size();
            // bytes_ points to the string that owned_ keeps alive; shared ownership leaves it
            // valid when the input is copied.
            input.bytes_ = bytes.get();
            input.owned_ = std::move(bytes);
            input.leading_.clear();
        }
    } catch (const std::bad_alloc&) {
        throw PhotoMemoryFailure();
    }
    return input;
}

std::string PhotoInput::read_all() const {
    if (in_memory()) return *bytes_;
    try {
        BytesInFile in(file_);
        // The file is opened anew and may have shrunk, so its present size and the count really
        // read both bound the result.
        std::string bytes(static_cast<std::size_t>(std::min(size_, in.size())), '\0');
        bytes.resize(in.read_into(0, bytes.data(), bytes.size()));
        return bytes;
    } catch (const std::bad_alloc&) {
        throw PhotoMemoryFailure();
    }
}

}  // namespace lumora
