#pragma once

#include <gtest/gtest.h>

#include "support/devserver_fixture.h"

namespace lumora::testing {

// A test suite sharing one local service; each test starts with no faults and an empty log.
class SharedDevServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new DevServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        server_->reset_faults();
        server_->clear_requests();
    }
    static DevServer& server() { return *server_; }

  private:
    static inline DevServer* server_ = nullptr;
};

}  // namespace lumora::testing
