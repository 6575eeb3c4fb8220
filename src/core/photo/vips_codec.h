#pragma once

// The photo engine's thin layer over libvips: start-up, decoding, colour models and resampling
// (JPEG encoding is in jpeg_encoder.h). Internal to src/core/photo.

#include <chrono>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <vips/vips8>

#include "core/photo/image_header.h"
#include "core/photo/jpeg_encoder.h"  // encode_jpeg, JpegOptions
#include "core/photo/photo_input.h"

namespace lumora::photo_codec {

// Starts libvips once for the process (thread-safe). False when the library cannot start;
// the photo operations then hand their input back unchanged.
bool vips_available();

// The format of the photo, when it is one the tool may decode (a format it reads, a header it
// understands, a size within MAX_PHOTO_PIXELS); throws Failure with the reason otherwise. A
// header past a file's leading bytes (a TIFF's directory after its strips) is left to the
// loader, whose view of the size open_image checks.
PhotoFormat require_decodable(const PhotoInput& input);

// Decodes the header (pixels stay undecoded until used) with the loader of the format that
// require_decodable finds, and checks the loader's view of the size again. Throws Failure with the
// library's message when the bytes are not an image it can read. Bytes in memory must outlive
// the image; a file is read as its pixels are.
vips::VImage open_image(const PhotoInput& input);

// Like open_image, with a packed pixel coding unpacked (lazily): pixels as plain bands.
vips::VImage open_pixels(const PhotoInput& input);

// Decodes every pixel into memory, once, so that several encodings can reuse them, with the
// colours brought to sRGB where they lie (convert_colours_in_place, colour_profile.h). The pixels
// live in a block the calling thread keeps for its next photo (a second image decoded while
// the first is alive gets a block of its own); the image must not outlive the thread.
vips::VImage decode_to_memory(const PhotoInput& input);

// Gives `to` the embedded colour profile of `from`, if it has one, so that a colour conversion
// of the decoded pixels goes through the photo's own profile (CMYK photos need it).
void keep_colour_profile(const vips::VImage& from, const vips::VImage& to);

// The EXIF orientation of the image, 1 when absent or unreadable.
int orientation_of(const vips::VImage& image);

// The photo's EXIF orientation from its header, as orientation_of(open_image(input)) gives it:
// BMP holds none, and a plain BMP in its file is not opened (no loader of the library reads a
// BMP piece by piece). Throws as open_image.
int photo_orientation(const PhotoInput& input);

// 8-bit sRGB, alpha dropped, palette and grey expanded, colours through the image's profile.
vips::VImage to_rgb(const vips::VImage& image);

// The nearest colour model a JPEG holds, in sRGB colours (in_srgb_colours): alpha dropped
// without blending, 16-bit and other deep formats brought to 8 bits; 8-bit grey and RGB stay as
// they are, CMYK becomes RGB.
vips::VImage to_jpeg_model(const vips::VImage& image);

// Resamples with Lanczos3 to exactly width x height pixels.
vips::VImage resample_to(const vips::VImage& image, int width, int height);

// libvips keeps one error buffer for the whole process, so a failure's message is only the
// failing photo's own when no other photo is worked on meanwhile. Photo work on several threads
// at once holds a SharedPhotoWork each; failure_message_alone then waits until none is held.
// Neither waits for good: a library call that never returns (libde265 waits for good for a worker
// thread the system refused to start) must not hold up every other photo. After
// PHOTO_GATE_WAIT, work goes ahead without the gate, and a message is asked for no more.
inline constexpr std::chrono::seconds PHOTO_GATE_WAIT{30};

class SharedPhotoWork {
  public:
    SharedPhotoWork();

  private:
    std::shared_lock<std::shared_timed_mutex> lock_;
};

// Decodes the photo again with no other photo work under way and gives the library's own message
// for why it fails, or "" when it decodes or the others do not end within PHOTO_GATE_WAIT;
// NOT_ENOUGH_MEMORY when memory runs out. The caller must not hold a SharedPhotoWork.
std::string failure_message_alone(const PhotoInput& input);

// The library's pending error message, trimmed, which also clears it.
std::string take_error_message();

// A refusal in the tool's own words: the step that failed, then the library's text, when there
// is any, after a colon, its lines folded into one ("The photo could not be decoded: VipsJpeg:
// Premature end of JPEG file").
std::string in_own_words(std::string_view step, std::string_view library_text);

// A library exception as the failure the callers show: the step, then the library's message.
[[noreturn]] void throw_as_failure(const vips::VError& error, std::string_view step);

}  // namespace lumora::photo_codec
