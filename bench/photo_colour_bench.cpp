// What bringing a photo's colours to sRGB costs when it is re-encoded, and what it mends: corpus
// photos re-expressed in Adobe RGB, Display P3 and ProPhoto RGB (each with its ICC profile) and
// in CMYK (the library's generic profile, embedded), each fitted just under its own size (a
// quality-88 re-encoding). Prints, per space, the mean difference of the fitted photo from the
// picture its source shows (in steps of 255), with the profile ignored (the pixels taken as
// sRGB, as before) and with the colours converted, and the CPU the conversion adds per photo:
// the same fitting of the same pixels with and without the profile. The sRGB row, the corpus
// photos as they are, shows what the re-encoding alone costs in difference; the "floor" column
// what it costs on each space's own picture: the picture shown, already in sRGB, encoded at
// quality 88. What "after" has above the floor is the conversion's share.
//
//   build/release/bench/photo_colour_bench [corpus-photos-folder] [photo-count]

#include <time.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/common/file_bytes.h"
#include "core/photo/image_files.h"
#include "core/photo/photo_fit.h"
#include "core/photo/vips_codec.h"
#include "corpus_path.h"
#include "support/colour_profiles.h"

namespace fs = std::filesystem;
using namespace lumora;
using testing::RgbSpace;
using vips::VImage;

namespace {

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

std::string stripped_jpeg(const VImage& image) {
    void* buffer = nullptr;
    size_t length = 0;
    image.write_to_buffer(".jpg", &buffer, &length,
                          VImage::option()->set("Q", 95)->set("strip", true));
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

// Decoded into memory of its own: the library reads the bytes as they are, without a copy.
VImage decoded(const std::string& bytes) {
    return VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
}

// The re-encoding alone of a picture already in sRGB, by the encoder the fitting uses.
double reencoding_floor(const VImage& seen) {
    const std::optional<std::string> bytes = photo_codec::encode_jpeg(seen, {.quality = 88});
    return testing::mean_difference(decoded(*bytes), seen);
}

struct Fitted {
    VImage picture;
    double cpu = 0;
};

Fitted fitted(const std::string& photo) {
    const double start = cpu_seconds();
    PhotoBytes result = fit_to_limit(photo, static_cast<long long>(photo.size()) - 1);
    const double cpu = cpu_seconds() - start;
    return {decoded(result.or_input(photo)), cpu};
}

struct Row {
    const char* name;
    std::optional<RgbSpace> space;  // none: CMYK, or the photo as it is
    bool cmyk = false;
};

}  // namespace

int main(int argc, char** argv) {
    fs::path corpus = argc > 1 ? fs::path(argv[1]) : default_corpus_photos();
    const std::size_t count = argc > 2 ? std::stoul(argv[2]) : 6;
    photo_codec::vips_available();
    std::vector<fs::path> files;
    for (const fs::path& file : collect_image_files(corpus)) {
        if (file.extension() == ".jpg" && files.size() < count) files.push_back(file);
    }
    if (files.empty()) {
        std::fprintf(stderr, "No photos in %s; run bench/make_photo_corpus.sh first.\n",
                     corpus.c_str());
        return 1;
    }
    const Row rows[] = {
        {"Adobe RGB", RgbSpace::AdobeRgb},    {"Display P3", RgbSpace::DisplayP3},
        {"ProPhoto RGB", RgbSpace::ProPhoto}, {"CMYK", std::nullopt, true},
        {"sRGB (none)", std::nullopt},
    };
    std::printf("%zu photos, fitted just under their own size (quality 88)\n", files.size());
    std::printf("%-13s %12s %12s %8s %14s %16s\n", "space", "diff before", "diff after", "floor",
                "fit CPU (s)", "conversion (s)");
    for (const Row& row : rows) {
        double before = 0, after = 0, floor = 0, cpu_with = 0, cpu_without = 0;
        for (const fs::path& file : files) {
            const VImage srgb = decoded(read_file_bytes(file));
            VImage in_space = srgb;
            if (row.space) in_space = testing::picture_in(*row.space, srgb);
            if (row.cmyk) {
                in_space =
                    srgb.icc_transform("cmyk", VImage::option()->set("input_profile", "srgb"));
            }
            const std::string with_profile = testing::jpeg_with_profile(in_space, 0);
            const VImage seen = testing::shown_picture(with_profile);
            const Fitted converted = fitted(with_profile);
            const Fitted ignored = fitted(stripped_jpeg(in_space));
            before += testing::mean_difference(ignored.picture, seen);
            after += testing::mean_difference(converted.picture, seen);
            floor += reencoding_floor(seen);
            cpu_with += converted.cpu;
            cpu_without += ignored.cpu;
        }
        // A CMYK photo made with the generic profile looks the same with or without it, so it
        // has no "before" here (the tests' CMYK sample carries a profile of its own).
        const double n = static_cast<double>(files.size());
        if (row.cmyk) {
            std::printf("%-13s %12s %12.2f %8.2f %14.3f %+16.3f\n", row.name, "-", after / n,
                        floor / n, cpu_with / n, (cpu_with - cpu_without) / n);
        } else {
            std::printf("%-13s %12.2f %12.2f %8.2f %14.3f %+16.3f\n", row.name, before / n,
                        after / n, floor / n, cpu_with / n, (cpu_with - cpu_without) / n);
        }
    }
    return 0;
}
