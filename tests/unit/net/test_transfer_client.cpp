/*
 * Checks how client() hands out connections: each thread keeps its own and reuses it while the
 * requested timeout stays the same. Reuse is seen by comparing addresses and by a count of
 * connections made on the calling thread.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/net/transfer.h"

namespace lumora {
namespace {

constexpr long long MIB = 1048576;

TEST(TransferClient, ReusedWhileTheTimeoutStaysAndReplacedWhenItChanges) {
    // One worker with default settings and prepared sizes of 3, 11, 20 and 3 MiB.
    const Settings defaults;
    // Other tests may have made connections on this thread, so just the difference counts.
    const int before = transfer_connections_created_on_this_thread();
    std::vector<HttpConnection*> used;
    std::vector<double> timeouts;
    for (long long mib : {3, 11, 20, 3}) {
        const double timeout = timeout_for_size(mib * MIB, defaults);
        HttpConnection& connection = client(timeout);
        EXPECT_DOUBLE_EQ(connection.options().timeout_seconds, timeout);
        used.push_back(&connection);
        timeouts.push_back(timeout);
    }
    EXPECT_EQ(timeouts, (std::vector<double>{300, 300, 500, 300}));
    EXPECT_EQ(used[0], used[1]);
    // 300, 300, 500, 300 makes three: the return to 300 needs a new connection, as the first was
    // replaced. The count shows this, since an address may be used again.
    EXPECT_EQ(transfer_connections_created_on_this_thread() - before, 3);

    const HttpOptions& options = client(300).options();
    EXPECT_TRUE(options.follow_redirects);
    EXPECT_DOUBLE_EQ(options.connect_timeout_seconds, 30);
}

TEST(TransferClient, EachThreadHasItsOwnConnection) {
    HttpConnection* main_connection = &client(300);
    HttpConnection* worker_connection = nullptr;
    int worker_created = -1;
    std::thread worker([&] {
        worker_connection = &client(300);
        client(300);
        worker_created = transfer_connections_created_on_this_thread();
    });
    // The join must come before the reads below; nothing else orders the worker's writes with
    // them.
    worker.join();
    EXPECT_NE(worker_connection, main_connection);
    EXPECT_EQ(worker_created, 1);
    EXPECT_EQ(&client(300), main_connection);
}

}  // namespace
}  // namespace lumora
