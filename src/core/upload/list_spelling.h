#pragma once

#include <string>
#include <string_view>

namespace lumora {

// How a service's list may spell the names it holds, other than exactly as they were sent: with
// a folder in front ("uploads/DSC_0001.JPG"), percent-encoded ("DSC%200001.JPG"), in another
// Unicode normal form (NFD on a Mac-made index), in other letter case ("dsc_0001.jpg"). A run
// learns which of these its service does from the photos it stored, and folds no more than that.
struct ListSpelling {
    bool folder = false;
    bool percent = false;
    bool unicode = false;
    bool letter_case = false;

    bool operator==(const ListSpelling&) const = default;
};

// Every spelling, those that fold less first (exact first of all).
inline constexpr int LIST_SPELLINGS = 16;
ListSpelling list_spelling(int number);

// The name as the spelling compares it: the folder in front dropped, percent-escapes decoded,
// Unicode in NFC, letter case folded, as far as the spelling asks. Text that is not UTF-8 keeps
// its bytes where Unicode rules would apply.
std::string spelt_key(std::string_view name, const ListSpelling& spelling);

}  // namespace lumora
