/*
 * Compares the digest of a file with the digest of the same bytes in memory. Known vectors first
 * tie both calls to fixed values, so the larger sizes after them only need the two to agree. The
 * last test turns to paths that cannot be read, where the digest call throws and a small helper
 * hands back the message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/sha256.h"
#include "support/failure_text.h"
#include "support/permission_bound.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

struct KnownDigest {
    std::string bytes;
    std::string hex;
};

// Published test vectors (FIPS 180-2 and the NIST examples).
const std::vector<KnownDigest>& known_digests() {
    static const std::vector<KnownDigest> digests = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return digests;
}

TEST(Sha256, KnownVectorsFromBytesAndFromFiles) {
    testing::TempFolder folder;
    for (const auto& known : known_digests()) {
        SCOPED_TRACE(known.bytes.size());
        EXPECT_EQ(sha256_hex(known.bytes), known.hex);
        // One file serves all rounds, so each write has to replace the previous bytes completely.
        testing::write_file(folder / "bytes", known.bytes);
        EXPECT_EQ(sha256_file_hex(folder / "bytes"), known.hex);
    }
}

// The file is read in pieces of 1 MiB: sizes around a piece's edge must digest every byte once.
TEST(Sha256, FilesAroundThePieceSizeDigestLikeTheirBytes) {
    testing::TempFolder folder;
    constexpr std::size_t MiB = std::size_t{1} << 20;
    // One byte short of a piece, exactly one piece, one byte into a second, two full pieces, and
    // two with a partial third.
    for (const std::size_t size : {MiB - 1, MiB, MiB + 1, 2 * MiB, 2 * MiB + 12345}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // Varied bytes instead of zeros: i = 1 gives 7919 >> 3 = 989, of which the low byte, 221,
        // is kept.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
        testing::write_file(folder / "bytes", bytes);
        EXPECT_EQ(sha256_file_hex(folder / "bytes"), sha256_hex(bytes));
    }
}

std::string failure_of(const fs::path& file) {
    return testing::failure_of([&] { sha256_file_hex(file); });
}

TEST(Sha256, UnreadableFilesFailWithTheSystemsReason) {
    testing::TempFolder folder;
    testing::write_file(folder / "locked.jpg", "bytes");
    fs::permissions(folder / "locked.jpg", fs::perms::none);
    fs::create_directories(folder / "a folder");

    EXPECT_EQ(failure_of(folder / "missing.jpg"),
              "Cannot read the file: No such file or directory");
#ifdef _WIN32
    // Windows refuses to open a folder as a file, and has no permission bits to lock one with.
    EXPECT_EQ(failure_of(folder / "a folder"), "Cannot read the file: Permission denied");
    // Returns from the test here, after the checks that hold on Windows have run.
    GTEST_SKIP() << "locks files with POSIX permission bits, which Windows does not have";
#endif
    EXPECT_EQ(failure_of(folder / "a folder"), "Cannot read the file: Is a directory");
    std::string locked;
    // Permission bits do not stop root, so the read goes through this helper; the message comes
    // out by reference and is compared afterwards.
    testing::run_bound_by_permissions([&] { locked = failure_of(folder / "locked.jpg"); });
    EXPECT_EQ(locked, "Cannot read the file: Permission denied");
}

}  // namespace
}  // namespace lumora
