/*
 * Pins the conversions between UTF-8 text, file-system paths and UTF-16, for good names and for
 * broken ones. One table of names drives both the round trip through a real folder and the plain
 * UTF-16 conversions. For broken input the strict calls throw Failure or return nullopt, while the
 * calls meant for display put U+FFFD where they cannot decode.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/common/path_text.h"
#include "core/common/utf16_text.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Both spellings must stay the same name: the UTF-16 test converts each into the other.
struct NameCase {
    const char* label;
    std::string text;       // UTF-8
    std::u16string native;  // the same name as Windows holds it
};

const std::vector<NameCase> VALID_NAMES = {
    {"ASCII", "IMG_0001.jpg", u"IMG_0001.jpg"},
    {"accents", "Hochzeit M\u00fcller \u00e9t\u00e9.jpg",
     u"Hochzeit M\u00fcller \u00e9t\u00e9.jpg"},
    {"CJK", "\u7d50\u5a5a\u5f0f \u5199\u771f.jpg", u"\u7d50\u5a5a\u5f0f \u5199\u771f.jpg"},
    {"emoji (a surrogate pair in UTF-16)", "\U0001F389 party.jpg", u"\U0001F389 party.jpg"},
};

TEST(PathText, NamesRoundTripThroughTheFileSystem) {
    testing::TempFolder folder;
    for (const NameCase& name : VALID_NAMES) {
        SCOPED_TRACE(name.label);
        const fs::path path = path_from_text(name.text);
#ifdef _WIN32
        // wchar_t is a 16-bit unit on Windows, so the path's characters can be compared with the
        // UTF-16 literal directly.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(path.c_str())), name.native);
#else
        EXPECT_EQ(path.native(), name.text);
#endif
        EXPECT_EQ(path_text(path), name.text);
        EXPECT_EQ(path_shown(path), name.text);

        // The name the system lists is the one that was written.
        const fs::path sub = folder.path() / path_from_text(name.text + " folder");
        fs::create_directories(sub);
        testing::write_file(sub / path, "bytes");
        std::vector<std::string> listed;
        for (const auto& entry : fs::directory_iterator(sub)) {
            listed.push_back(path_text(entry.path().filename()));
        }
        EXPECT_EQ(listed, std::vector<std::string>{name.text});
        EXPECT_EQ(path_text(sub.filename()), name.text + " folder");
    }
}

TEST(PathText, SeparatorsAndTheGenericForm) {
    const fs::path path =
        path_from_text("Hochzeit M\u00fcller") / path_from_text("\u5199\u771f.jpg");
#ifdef _WIN32
    EXPECT_EQ(path_text(path), "Hochzeit M\u00fcller\\\u5199\u771f.jpg");
#else
    EXPECT_EQ(path_text(path), "Hochzeit M\u00fcller/\u5199\u771f.jpg");
#endif
    // The generic form has a forward slash on both systems, while path_text above keeps the
    // system's own separator.
    EXPECT_EQ(generic_path_shown(path), "Hochzeit M\u00fcller/\u5199\u771f.jpg");
}

// A name that is not text on this system: refused with a message that names it, never a crash
// and never a silently changed name.
TEST(PathText, NamesThatAreNotTextAreRefusedWithAClearMessage) {
#ifdef _WIN32
    const fs::path broken(std::wstring(L"photo-") + wchar_t(0xD800) + L".jpg");  // lone surrogate
#else
    const fs::path broken(std::string("photo-\xff\xfe.jpg"));  // not UTF-8
#endif
    try {
        path_text(broken);
        ADD_FAILURE() << "a name that is not text came back as text";
    } catch (const Failure& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("photo-"), std::string::npos) << message;
        EXPECT_NE(message.find("is not valid text"), std::string::npos) << message;
    }
    // Only the start is compared: the broken part is one unit on Windows and two bytes elsewhere,
    // so what follows the first U+FFFD may differ.
    EXPECT_EQ(path_shown(broken).rfind("photo-\uFFFD", 0), 0u);

    // In order: a lead byte without its continuation, an overlong slash, the encoded surrogate
    // U+D800, and a byte that never occurs in UTF-8.
    for (const std::string bad : {"\xc3\x28", "\xc0\xaf.jpg", "\xed\xa0\x80.jpg", "a\xff"}) {
#ifdef _WIN32
        EXPECT_THROW(path_from_text(bad), Failure) << bad;  // no UTF-16 name holds it
#else
        EXPECT_EQ(path_from_text(bad).native(), bad);          // the bytes are the name
#endif
    }
}

// The conversions behind the helper, the same on every system.
TEST(Utf16Text, StrictBothWays) {
    for (const NameCase& name : VALID_NAMES) {
        SCOPED_TRACE(name.label);
        EXPECT_EQ(utf16_from_utf8(name.text), name.native);
        EXPECT_EQ(utf8_from_utf16(name.native), name.text);
    }
    struct Broken {
        const char* label;
        std::u16string units;
        std::string lossy;
    };
    // D83C followed by DF89 is U+1F389, the emoji of the table above. Alone or swapped, each
    // surrogate becomes one U+FFFD of its own and its valid neighbours stay.
    const std::vector<Broken> broken = {
        {"lone high surrogate", {u'a', char16_t(0xD83C)}, "a\uFFFD"},
        {"lone low surrogate", {char16_t(0xDF89), u'b'}, "\uFFFDb"},
        {"pair in the wrong order", {char16_t(0xDF89), char16_t(0xD83C)}, "\uFFFD\uFFFD"},
    };
    for (const Broken& text : broken) {
        SCOPED_TRACE(text.label);
        EXPECT_EQ(utf8_from_utf16(text.units), std::nullopt);
        EXPECT_EQ(utf8_from_utf16_lossy(text.units), text.lossy);
    }
    // An overlong slash, the surrogate U+D800, U+110000 (just past the last code point, U+10FFFF),
    // and a three-byte sequence cut after two bytes.
    for (const std::string bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        EXPECT_EQ(utf16_from_utf8(bad), std::nullopt);
    }
}

}  // namespace
}  // namespace lumora
