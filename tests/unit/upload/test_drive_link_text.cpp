// A Drive link as a log or a screen may carry it: the folder's id, never a key or a token.

#include <gtest/gtest.h>

#include <string>

#include "core/upload/drive_link_text.h"

namespace lumora {
namespace {

TEST(DriveLinkShown, KeepsTheFolderAndDropsWhatCanCarrySecrets) {
    const struct {
        const char* link;
        const char* shown;
    } cases[] = {
        {"https://drive.google.com/drive/folders/1AbC",
         "https://drive.google.com/drive/folders/1AbC"},
        {"https://drive.google.com/drive/folders/1AbC?usp=sharing&resourcekey=0-SeCrEt",
         "https://drive.google.com/drive/folders/1AbC"},
        {"https://drive.google.com/drive/u/1/folders/1AbC/?resourcekey=0-k&access_token=ya29.t#top",
         "https://drive.google.com/drive/u/1/folders/1AbC/"},
        {"https://drive.google.com/drive/folders/1AbC#access_token=ya29.t",
         "https://drive.google.com/drive/folders/1AbC"},
        // The folder's id in the query stays; the rest of the query goes.
        {"https://drive.google.com/open?resourcekey=0-k&id=1AbC&access_token=t",
         "https://drive.google.com/open?id=1AbC"},
        {"https://user:pa55@drive.google.com/drive/folders/1AbC",
         "https://drive.google.com/drive/folders/1AbC"},
        {"  HTTPS://drive.google.com/drive/folders/1AbC?key=AIza \n",
         "HTTPS://drive.google.com/drive/folders/1AbC"},
        {"drive.google.com/drive/folders/1AbC?resourcekey=0-k",
         "drive.google.com/drive/folders/1AbC"},
        {"folder?next=https://a:b@x/", "folder"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(drive_link_shown(c.link), c.shown) << c.link;
}

TEST(DriveLinkShown, AMessageThatQuotesTheLinkGivesNoSecretAway) {
    const std::string link = " https://drive.google.com/drive/folders/1AbC?resourcekey=0-SeCrEt ";
    EXPECT_EQ(without_drive_link_secrets(
                  "No folder at https://drive.google.com/drive/folders/1AbC?resourcekey=0-SeCrEt; "
                  "asked for  https://drive.google.com/drive/folders/1AbC?resourcekey=0-SeCrEt .",
                  link),
              "No folder at https://drive.google.com/drive/folders/1AbC; asked for "
              "https://drive.google.com/drive/folders/1AbC.");
    EXPECT_EQ(without_drive_link_secrets("Google Drive folder not found", link),
              "Google Drive folder not found");
}

}  // namespace
}  // namespace lumora
