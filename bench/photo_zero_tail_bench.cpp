// The completeness check against photos whose last part is still zeros (a writer that sets the
// file's size before its bytes): every corpus photo, and a BMP and a GIF made from the first
// JPEG, written to 60 % and to 95 % with zeros after. Prints, per format, how many whole photos
// pass, how many partly written ones are refused, and the check's CPU per file.
//
//   build/release/bench/photo_zero_tail_bench [corpus-photos-folder]

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "core/common/file_bytes.h"
#include "core/photo/image_files.h"
#include "core/photo/photo_complete.h"
#include "core/photo/vips_codec.h"
#include "corpus_path.h"

namespace fs = std::filesystem;
using namespace lumora;

namespace {

// CPU time of the whole process, all threads together, so time spent waiting does not count. Only
// the difference between two readings means anything.
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// One tally per file extension. Every photo adds one whole check and two partial ones, and cpu
// sums the time of all three.
struct Tally {
    int whole = 0, whole_passed = 0, partial = 0, partial_refused = 0;
    double cpu = 0;
};

// Runs the check once and adds its CPU to the tally whether it passes or refuses. Only a Failure
// counts as a refusal; an exception of another type leaves this function and its time goes
// uncounted.
bool passes(const std::string& bytes, Tally& tally) {
    const double start = cpu_seconds();
    bool whole = true;
    try {
        check_photo_complete(std::string_view(bytes));
    } catch (const Failure&) {
        whole = false;
    }
    tally.cpu += cpu_seconds() - start;
    return whole;
}

// A 24-bit BMP, written here: the library's BMP saver is one of the untrusted ones kept off.
std::string bmp_of(const std::string& jpeg) {
    // The conversion to sRGB gives a grey JPEG three bands too, which the three-byte steps below
    // rely on. The copy lays the pixels out in one block, so a single address reaches every row.
    vips::VImage image = vips::VImage::new_from_buffer(jpeg.data(), jpeg.size(), "")
                             .colourspace(VIPS_INTERPRETATION_sRGB)
                             .copy_memory();
    const int width = image.width(), height = image.height();
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    // Appends the lowest byte first, as BMP stores its numbers: 54 in four bytes becomes 54, 0, 0,
    // 0.
    auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    };
    std::string bmp = "BM";
    le(bmp, static_cast<std::uint32_t>(54 + row * height), 4);
    le(bmp, 0, 4);
    le(bmp, 54, 4);
    le(bmp, 40, 4);
    le(bmp, static_cast<std::uint32_t>(width), 4);
    le(bmp, static_cast<std::uint32_t>(height), 4);
    le(bmp, 1, 2);
    le(bmp, 24, 2);
    // The fields so far take 30 bytes; these 24 zeros, which also mean no compression, bring the
    // header to the 54 bytes given above as the start of the pixels.
    bmp += std::string(24, '\0');
    const auto* pixels =
        static_cast<const unsigned char*>(VIPS_IMAGE_ADDR(image.get_image(), 0, 0));
    // A positive height in the header means that the bottom row is stored first.
    for (int y = height - 1; y >= 0; --y) {
        std::string line(row, '\0');
        for (int x = 0; x < width; ++x) {
            const unsigned char* pel = pixels + (static_cast<std::size_t>(y) * width + x) * 3;
            // BMP keeps blue first, so the red and blue of each pixel change places.
            line[x * 3] = static_cast<char>(pel[2]);
            line[x * 3 + 1] = static_cast<char>(pel[1]);
            line[x * 3 + 2] = static_cast<char>(pel[0]);
        }
        bmp += line;
    }
    return bmp;
}

// The suffix picks the saver. The library allocates the buffer, so it is copied into the string
// and then released with g_free.
std::string saved_as(const std::string& jpeg, const char* suffix) {
    vips::VImage image = vips::VImage::new_from_buffer(jpeg.data(), jpeg.size(), "");
    void* buffer = nullptr;
    size_t length = 0;
    image.write_to_buffer(suffix, &buffer, &length);
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path corpus = argc > 1 ? fs::path(argv[1]) : default_corpus_photos();
    photo_codec::vips_available();
    // Keyed by bare file name, so files of the same name in different folders would share one
    // entry.
    std::map<std::string, std::string> photos;  // name → bytes
    for (const fs::path& file : collect_image_files(corpus)) {
        photos[file.filename().string()] = read_file_bytes(file);
    }
    if (photos.empty()) {
        std::fprintf(stderr, "No photos in %s; run bench/make_photo_corpus.sh first.\n",
                     corpus.c_str());
        return 1;
    }
    // Takes the first .jpg in name order and stops, since one sample of each made format is
    // enough. Without a .jpg, neither is made.
    for (const auto& [name, bytes] : photos) {
        if (fs::path(name).extension() != ".jpg") continue;
        photos["made.bmp"] = bmp_of(bytes);
        photos["made.gif"] = saved_as(bytes, ".gif");
        break;
    }
    std::map<std::string, Tally> formats;
    for (const auto& [name, bytes] : photos) {
        Tally& tally = formats[fs::path(name).extension().string()];
        ++tally.whole;
        tally.whole_passed += passes(bytes, tally);
        for (const double written : {0.6, 0.95}) {
            std::string partly = bytes;
            // The length stays the same and only the tail is cleared: of 1000 bytes at 0.6, bytes
            // 600 to 999 become zero.
            std::fill(partly.begin() + static_cast<long>(bytes.size() * written), partly.end(),
                      '\0');
            ++tally.partial;
            tally.partial_refused += !passes(partly, tally);
        }
    }
    std::printf("%-7s %14s %22s %18s\n", "format", "whole passed", "60 %/95 % refused",
                "check CPU (ms)");
    for (const auto& [format, tally] : formats) {
        // The CPU is divided by the number of checks, three per photo, so 4 photos give 12. A
        // format exists only once a photo has been counted, so the divisor is never zero.
        std::printf("%-7s %8d / %-4d %14d / %-4d %18.3f\n", format.c_str(), tally.whole_passed,
                    tally.whole, tally.partial_refused, tally.partial,
                    1000 * tally.cpu / (tally.whole + tally.partial));
    }
    return 0;
}
