// Linked into every integration test on Windows: they all talk to lumora-devserver, the local
// stand-in of the service, which is a Linux program. Under Wine, scripts/windows-test.sh runs
// its launcher on the Linux side and names it in LUMORA_TEST_DEVSERVER_LAUNCHER; without it
// (real Windows, or a test started by hand) the tests are skipped and say why.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class LocalServiceAbsent : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* launcher = std::getenv("LUMORA_TEST_DEVSERVER_LAUNCHER");
        if (launcher != nullptr && *launcher != '\0') return;
        GTEST_SKIP() << "needs lumora-devserver, a Linux program; scripts/windows-test.sh starts "
                        "it on the Linux side and sets LUMORA_TEST_DEVSERVER_LAUNCHER";
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new LocalServiceAbsent);

}  // namespace
