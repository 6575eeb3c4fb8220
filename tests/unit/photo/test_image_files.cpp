#include <gtest/gtest.h>

#include "core/common/errors.h"
#include "core/photo/image_files.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

TEST(CollectImageFiles, FindsEveryImageBelowTheFolderInPathOrder) {
    testing::TempFolder folder;
    const char* files[] = {"b.JPG",     "a.png",      "a-b.jpg", "a/z.jpeg",    "a/deep/x.HEIC",
                           "notes.txt", "c.tiff",     "d.Tif",   "e.webp",      "f.gif",
                           "g.bmp",     "h.jpeg.bak", "noext",   "B/upper.png", "sub/.hidden.jpg"};
    for (const char* name : files) testing::write_file(folder / name, "x");
    std::filesystem::create_directories(folder / "empty.jpg");  // a folder, not a file

    std::vector<std::string> found;
    for (const auto& path : collect_image_files(folder.path())) {
        found.push_back(path.lexically_relative(folder.path()).generic_string());
    }
    // Component by component: the folder "a" comes before the file "a-b.jpg" although '-'
    // sorts before '/'.
#ifdef _WIN32
    // Windows names are compared without regard to letter case: "B" among the b's.
    const std::vector<std::string> expected = {
        "a/deep/x.HEIC", "a/z.jpeg", "a-b.jpg", "a.png", "B/upper.png", "b.JPG",
        "c.tiff",        "d.Tif",    "e.webp",  "f.gif", "g.bmp",       "sub/.hidden.jpg"};
#else
    // Capitals first, as file names are compared with case on this system.
    const std::vector<std::string> expected = {
        "B/upper.png", "a/deep/x.HEIC", "a/z.jpeg", "a-b.jpg", "a.png", "b.JPG",
        "c.tiff",      "d.Tif",         "e.webp",   "f.gif",   "g.bmp", "sub/.hidden.jpg"};
#endif
    EXPECT_EQ(found, expected);
}

TEST(CollectImageFiles, NamesAreJudgedByTheirLastExtension) {
    const std::pair<const char*, bool> cases[] = {
        {"photo.JPEG", true}, {"photo.HeIc", true}, {"a.tar.png", true}, {"photo.jpg.txt", false},
        {"photo", false},     {"jpg", false},       {".png", false},     {"x.jpe", false},
    };
    for (const auto& [name, image] : cases) EXPECT_EQ(is_image_file_name(name), image) << name;
}

TEST(CollectImageFiles, FailsForAFolderThatCannotBeRead) {
    testing::TempFolder folder;
    EXPECT_THROW(collect_image_files(folder / "missing"), Failure);
    testing::write_file(folder / "file.jpg", "x");
    EXPECT_THROW(collect_image_files(folder / "file.jpg"), Failure);
}

}  // namespace
}  // namespace lumora
