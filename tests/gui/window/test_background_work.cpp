// The window's one task on its background work: busy from its start until its finishing step
// has run on the UI thread, a throw that ends as `failed` with its message, Cancel that reaches
// the task, and a work object that goes while its task runs stopping and waiting for it.

#include <gtest/gtest.h>

#include <QObject>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/background_work.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

using testing::wait_until;

class TaskOnBackgroundWork : public ::testing::Test {
  protected:
    void SetUp() override { testing::test_application(); }
    QObject owner;
    BackgroundWork* work = new BackgroundWork(&owner);
};

TEST_F(TaskOnBackgroundWork, BusyLastsUntilTheFinishingStepRunsOnTheUiThread) {
    QSignalSpy busy_changes(work, &BackgroundWork::busy_changed);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool finished = false;
    bool busy_in_step = true;
    QThread* step_thread = nullptr;
    work->start_task([&, released](const CancelFn&) -> BackgroundWork::Finish {
        released.wait();
        return [&] {
            finished = true;
            busy_in_step = work->busy();
            step_thread = QThread::currentThread();
        };
    });
    EXPECT_TRUE(work->busy());
    // The task is no short job: what waits for those does not wait for it.
    EXPECT_EQ(work->running(), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(work->busy());

    release.set_value();
    ASSERT_TRUE(wait_until([&] { return finished; }));
    EXPECT_FALSE(busy_in_step);  // what the step shows sees the window idle
    EXPECT_EQ(step_thread, QCoreApplication::instance()->thread());
    ASSERT_EQ(busy_changes.size(), 2);
    EXPECT_TRUE(busy_changes[0][0].toBool());
    EXPECT_FALSE(busy_changes[1][0].toBool());
}

TEST_F(TaskOnBackgroundWork, ATaskThatThrowsEndsAsFailedWithItsMessage) {
    QSignalSpy failed(work, &BackgroundWork::failed);
    work->start_task([](const CancelFn&) -> BackgroundWork::Finish {
        throw std::runtime_error("The photo folder cannot be read");
    });
    ASSERT_TRUE(wait_until([&] { return failed.size() == 1; }));
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("The photo folder cannot be read"));
    EXPECT_FALSE(work->busy());
}

TEST_F(TaskOnBackgroundWork, CancelReachesTheTaskAndTheNextTaskStartsUncancelled) {
    std::atomic<bool> saw_cancel{false};
    work->start_task([&](const CancelFn& cancelled) -> BackgroundWork::Finish {
        while (!cancelled()) std::this_thread::yield();
        saw_cancel = true;
        return {};
    });
    EXPECT_FALSE(work->cancel_requested());
    work->cancel_task();
    EXPECT_TRUE(work->cancel_requested());
    ASSERT_TRUE(wait_until([&] { return !work->busy(); }));
    EXPECT_TRUE(saw_cancel);

    std::atomic<bool> cancelled_at_start{true};
    work->start_task([&](const CancelFn& cancelled) -> BackgroundWork::Finish {
        cancelled_at_start = cancelled();
        return {};
    });
    EXPECT_FALSE(work->cancel_requested());
    ASSERT_TRUE(wait_until([&] { return !work->busy(); }));
    EXPECT_FALSE(cancelled_at_start);
}

TEST_F(TaskOnBackgroundWork, GoingWhileATaskRunsStopsItAndWaitsForIt) {
    std::promise<void> started;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    bool step_ran = false;
    work->start_task([&, ended](const CancelFn& cancelled) -> BackgroundWork::Finish {
        started.set_value();
        while (!cancelled()) std::this_thread::yield();
        ended->store(true);  // what a task cleans up before it returns
        return [&step_ran] { step_ran = true; };
    });
    started.get_future().wait();
    delete work;
    EXPECT_TRUE(ended->load());  // waited for
    QCoreApplication::processEvents();
    EXPECT_FALSE(step_ran);  // nothing of it reaches a window that is gone
}

}  // namespace
}  // namespace lumora
