// What compressing one large TIFF, HEIC or BMP holds in memory at its peak, read as a photo is
// read now (the completeness check, then the decoder's reads from the file) against reading the
// whole file into memory first, as TIFF, HEIF and BMP were (a BMP then decoded by ImageMagick's
// loader): each measured in a process of its own (peak resident size, VmHWM), for the photo as
// it is and padded with zeros to just under 2 GB (a sparse copy). One line per photo.
//
//   build/release/bench/photo_read_memory_bench [corpus-photos-folder]

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <vips/vips8>

#include "core/common/file_bytes.h"
#include "core/photo/folder_compress.h"
#include "core/photo/photo_complete.h"
#include "core/photo/photo_input.h"
#include "core/photo/vips_codec.h"
#include "corpus_path.h"
#include "process_memory.h"

namespace fs = std::filesystem;
using namespace lumora;

namespace {

// In this process: compresses the photo to 2 MB one way and prints its peak in MB.
int measure(const std::string& way, const fs::path& file) {
    photo_codec::vips_available();
    const long long start_kb = bench::status_kb("VmRSS:");
    bench::reset_peak_rss();
    std::size_t out = 0;
    if (way == "whole") {
        const std::string bytes = read_file_bytes(file);
        out = normalize_jpeg(bytes, "2mb").take_or({}).size();
    } else if (way == "magick") {
        // BMP as it was decoded before: ImageMagick's loader over the whole file in memory.
        const std::string bytes = read_file_bytes(file);
        const vips::VImage lazy = vips::VImage::new_from_buffer(
            bytes.data(), bytes.size(), "",
            vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        out = photo_codec::encode_jpeg(lazy.copy_memory(), {.quality = 88})->size();
    } else {
        const PhotoInput input = PhotoInput::read_from(file, check_photo_complete(file));
        out = normalize_jpeg(input, "2mb").take_or({}).size();
    }
    std::printf("%.0f %.0f %zu\n", bench::status_kb("VmHWM:") / 1024.0, start_kb / 1024.0, out);
    return 0;
}

std::string le32(std::uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// A 24-bit BMP of the 8-bit RGB picture, rows bottom-up as most writers store them.
void write_bmp(const vips::VImage& rgb, const fs::path& file) {
    const int width = rgb.width();
    const int height = rgb.height();
    const std::uint32_t row_bytes = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
    const std::uint32_t pixel_bytes = row_bytes * static_cast<std::uint32_t>(height);
    std::string bytes = "BM" + le32(54 + pixel_bytes) + le32(0) + le32(54) + le32(40) +
                        le32(width) + le32(height) + std::string("\1\0\x18\0", 4) + le32(0) +
                        le32(pixel_bytes) + le32(2835) + le32(2835) + le32(0) + le32(0);
    std::string row(row_bytes, '\0');
    for (int y = height - 1; y >= 0; --y) {
        const auto* pixels =
            static_cast<const unsigned char*>(VIPS_IMAGE_ADDR(rgb.get_image(), 0, y));
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<char>(pixels[x * 3 + 2]);
            row[x * 3 + 1] = static_cast<char>(pixels[x * 3 + 1]);
            row[x * 3 + 2] = static_cast<char>(pixels[x * 3]);
        }
        bytes += row;
    }
    FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

void make_photos(const fs::path& corpus, const fs::path& folder) {
    photo_codec::vips_available();
    // A 24-megapixel picture of camera grain, stored as an uncompressed TIFF and BMP.
    vips::VImage base = vips::VImage::new_from_file((corpus / "derived.tiff").c_str());
    base = base.extract_band(0, vips::VImage::option()->set("n", 3));
    base = base.resize(6000.0 / base.width())
               .crop(0, 0, 6000, 4000)
               .cast(VIPS_FORMAT_UCHAR)
               .copy_memory();
    base.write_to_file((folder / "large.tif").c_str());
    write_bmp(base, folder / "large.bmp");
    fs::copy_file(corpus / "derived.heic", folder / "large.heic");
}

std::uint64_t decoded_bytes(const fs::path& file) {
    const PhotoInput input = PhotoInput::read_from(file, fs::file_size(file));
    return VIPS_IMAGE_SIZEOF_IMAGE(photo_codec::decode_to_memory(input).get_image());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "measure") {
        try {
            return measure(argv[2], argv[3]);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s: %s\n", argv[3], failure.what());
            return 1;
        }
    }
    const fs::path corpus = argc > 1 ? fs::path(argv[1]) : default_corpus_photos();
    const fs::path folder = fs::temp_directory_path() / "lumora-read-memory-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);
    make_photos(corpus, folder);
    std::printf("%-18s %8s %10s %16s %16s\n", "photo", "file MB", "decoded MB", "before: peak MB",
                "now: peak MB");
    for (const char* name : {"large.tif", "large.bmp", "large.heic"}) {
        for (const bool padded : {false, true}) {
            fs::path file = folder / name;
            if (padded) {
                const fs::path copy = folder / (std::string("padded-") + name);
                fs::copy_file(file, copy);
                fs::resize_file(copy, PHOTO_FILE_LIMIT_BYTES - 1);
                file = copy;
            }
            const bool bmp = fs::path(name).extension() == ".bmp";
            double peaks[2] = {0, 0};
            for (int way = 0; way < 2; ++way) {
                const char* how = way == 1 ? "now" : bmp ? "magick" : "whole";
                const std::string command =
                    std::string(argv[0]) + " measure " + how + " '" + file.string() + "'";
                FILE* child = popen(command.c_str(), "r");
                double peak = 0, start = 0;
                std::size_t out = 0;
                if (!child || std::fscanf(child, "%lf %lf %zu", &peak, &start, &out) != 3)
                    peak = -1;
                if (child) pclose(child);
                peaks[way] = peak;
            }
            // A way that failed the photo (ImageMagick refuses a BMP with bytes after its rows).
            auto shown = [](double peak) {
                return peak < 0 ? std::string("fails") : std::to_string(std::lround(peak));
            };
            std::printf("%-18s %8.0f %10.0f %16s %16s\n",
                        (std::string(padded ? "padded " : "") + name).c_str(),
                        fs::file_size(file) / 1048576.0, decoded_bytes(folder / name) / 1048576.0,
                        shown(peaks[0]).c_str(), shown(peaks[1]).c_str());
        }
    }
    fs::remove_all(folder);
    return 0;
}
