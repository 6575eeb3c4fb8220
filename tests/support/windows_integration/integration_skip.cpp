// Linked into every integration test on Windows: they all talk to lumora-devserver, the local
// stand-in of the service, which is a Linux program. The Windows engine meets that service in
// the CI step instead, where lumora-upload.exe under Wine uploads to it.
#include <gtest/gtest.h>

namespace {

class LocalServiceAbsent : public ::testing::Environment {
  public:
    void SetUp() override {
        GTEST_SKIP() << "needs lumora-devserver, a Linux program; on Windows the upload is "
                        "tested by scripts/windows-test.sh against the Linux service";
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new LocalServiceAbsent);

}  // namespace
