#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/upload/run_files.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// The store gives back every photo as it was handed in, in order, also across stores joined
// one after another (a later hand-over) and for names that differ only in what follows them.
TEST(RunFiles, GivesBackEachPhotoAsHandedIn) {
    const std::vector<RunFile> first = {
        {fs::path("/photos/DCIM/100CANON/IMG_0001.JPG"), "DCIM/100CANON/IMG_0001.JPG"},
        {fs::path("/photos/Hochzeit Müller 結婚式.jpg"), "Hochzeit Müller 結婚式.jpg"},
        {fs::path("/photos/a"), "a"},
        {fs::path("/photos/ab"), "ab"},
        {fs::path("/" + std::string(300, 'n') + ".png"), std::string(300, 'n') + ".png"},
    };
    const std::vector<RunFile> later = {{fs::path("/drive/x.heic"), "x.heic"}};

    RunFiles files(first);
    files.append(RunFiles(later));
    std::vector<RunFile> all = first;
    all.insert(all.end(), later.begin(), later.end());
    ASSERT_EQ(files.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(files.path(i), all[i].path) << i;
        EXPECT_EQ(files.display_name(i), all[i].display_name) << i;
        EXPECT_EQ(files.at(i).path.filename(), all[i].path.filename()) << i;
    }
    EXPECT_TRUE(RunFiles().empty());
}

}  // namespace
}  // namespace lumora
