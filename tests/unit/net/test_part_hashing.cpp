#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/sha256.h"
#include "core/net/part_reader.h"

namespace lumora {
namespace {

// libcurl pulls a part in pieces of its own choosing and may rewind it (a redirect, a reused
// connection that died before an answer): the digest is the part's only when every byte was
// read in order from the start.
TEST(PartHashing, DigestOnlyOfBytesReadInOrderFromTheStart) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 31 % 251);
    const std::string whole = sha256_hex(bytes);
    struct Step {
        long long seek_to = -1;  // a seek, or else a read of `read` bytes
        std::size_t read = 0;
    };
    struct Case {
        std::string label;
        std::vector<Step> steps;
        std::string digest;
    };
    const std::size_t size = bytes.size();
    const std::vector<Case> cases = {
        {"read in one go", {{-1, size}}, whole},
        {"read in odd pieces", {{-1, 7}, {-1, 65536}, {-1, size}}, whole},
        {"rewound after half, then read whole", {{-1, size / 2}, {0, 0}, {-1, size}}, whole},
        {"rewound after the whole, then read again", {{-1, size}, {0, 0}, {-1, size}}, whole},
        {"a jump forward leaves bytes unread", {{-1, 100}, {1000, 0}, {-1, size}}, ""},
        {"not read to the end", {{-1, size - 1}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string digest;
        auto part = net_detail::hashing_part(net_detail::memory_part(bytes), digest);
        EXPECT_EQ(part->size(), size);
        std::vector<char> buffer(size);
        for (const Step& step : c.steps) {
            if (step.seek_to >= 0) {
                ASSERT_TRUE(part->seek(static_cast<std::uint64_t>(step.seek_to)));
                continue;
            }
            std::size_t got = 0;
            while (got < step.read) {
                const std::size_t n = part->read(buffer.data(), step.read - got);
                if (n == 0) break;
                got += n;
            }
        }
        EXPECT_EQ(digest, c.digest);
    }
}

}  // namespace
}  // namespace lumora
