// Reading a file never keeps others from renaming or deleting it (on Windows a plain open would
// refuse both while the file is open), and what cannot be opened says why.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/common/file_bytes.h"
#include "core/common/read_stream.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

TEST(ReadStream, AnOpenFileCanBeRenamedAndDeletedWhileItIsRead) {
    testing::TempFolder folder;
    { std::ofstream(folder / "a.jpg", std::ios::binary) << "photo bytes"; }
    const OpenFile file(open_read_stream(folder / "a.jpg"));
    ASSERT_NE(file, nullptr);

    std::error_code error;
    fs::rename(folder / "a.jpg", folder / "b.jpg", error);
    EXPECT_FALSE(error) << error.message();
    fs::remove(folder / "b.jpg", error);
    EXPECT_FALSE(error) << error.message();

    // The bytes are still there for the reader that had it open.
    char bytes[32] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file.get()), 11u);
    EXPECT_EQ(std::string(bytes), "photo bytes");
}

TEST(ReadStream, AMissingFileSaysSo) {
    testing::TempFolder folder;
    errno = 0;
    EXPECT_EQ(open_read_stream(folder / "missing.jpg"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    try {
        read_file_bytes(folder / "missing.jpg");
        ADD_FAILURE() << "a missing file was read";
    } catch (const FileReadFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), std::generic_category().message(ENOENT));
    }
}

}  // namespace
}  // namespace lumora
