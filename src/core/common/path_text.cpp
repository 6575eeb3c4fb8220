/*
 * Converts paths to UTF-8 text and back, in a strict and a lossy way. The strict direction throws
 * on a name that is not text and uses the lossy form inside its message, so the user can still
 * recognise the file. The lossy form alone serves display.
 */
#include "core/common/path_text.h"

#include "core/common/errors.h"
#include "core/common/utf16_text.h"
#include "core/common/utf8_text.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// wchar_t is a UTF-16 unit on Windows.
std::u16string_view units_of(const std::wstring& native) {
    // The view borrows the path's own storage, so it must not outlive that path.
    return {reinterpret_cast<const char16_t*>(native.data()), native.size()};
}
#endif

std::string lossy_text(const fs::path& path) {
#ifdef _WIN32
    return utf8_from_utf16_lossy(units_of(path.native()));
#else
    const std::string& native = path.native();
    std::string out;
    for (std::size_t position = 0; position < native.size();) {
        // Each step decodes one character, writes it out again and moves on by the bytes it took
        // up: a valid "é" advances the position by 2.
        const Utf8Char c = decode_utf8_at(native, position);
        append_utf8(out, c.code_point);
        position += c.length;
    }
    return out;
#endif
}

}  // namespace

std::string path_text(const fs::path& path) {
#ifdef _WIN32
    if (auto text = utf8_from_utf16(units_of(path.native()))) return *text;
#else
    // The conversion serves only as a validity test; its result is dropped and the original bytes
    // are returned.
    if (utf16_from_utf8(path.native())) return path.native();
#endif
    throw Failure("The name " + lossy_text(path) +
                  " is not valid text (the marks stand for what cannot be read); rename it.");
}

std::string path_shown(const fs::path& path) {
    return lossy_text(path);
}

std::string generic_path_shown(const fs::path& path) {
    // Asking for the native character type keeps Windows names in UTF-16 until lossy_text converts
    // them.
    return lossy_text(path.generic_string<fs::path::value_type>());
}

fs::path path_from_text(std::string_view text) {
#ifdef _WIN32
    std::optional<std::u16string> units = utf16_from_utf8(text);
    if (!units) {
        throw Failure("The name " + first_characters(text, text.size()) +
                      " is not valid UTF-8 text.");
    }
    return fs::path(std::wstring(reinterpret_cast<const wchar_t*>(units->data()), units->size()));
#else
    // The bytes are the name here, whatever they spell.
    return fs::path(std::string(text));
#endif
}

}  // namespace lumora
