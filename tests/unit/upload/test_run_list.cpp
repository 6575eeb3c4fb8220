// The run's list: photos that ask at once share one request, and a lost answer's photo is read
// at its place among the run's stores.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/upload/run_list.h"

namespace lumora {
namespace {

using Photo = ListReading::Photo;

// A list request that is held until the test lets it go, so that others can ask meanwhile.
class HeldList {
  public:
    RunList::Fetch fetch() {
        return [this] {
            std::unique_lock lock(mutex_);
            ++asked_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            return std::optional<std::set<std::string>>(listed_);
        };
    }
    void wait_until_asked(int times) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return asked_ >= times; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    std::set<std::string> listed_;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
    bool released_ = false;
};

TEST(RunList, PhotosThatAskAtOnceShareOneRequest) {
    HeldList held;
    RunList list(held.fetch());
    // The first request is under way: everyone who asks now needs the one after it, and shares it.
    std::thread first([&] { list.fresh(); });
    held.wait_until_asked(1);
    std::vector<std::thread> later;
    std::atomic<int> answered{0};
    for (int i = 0; i < 50; ++i) {
        later.emplace_back([&] {
            list.fresh();
            ++answered;
        });
    }
    while (list.waiting() < 50) std::this_thread::yield();
    held.release();
    first.join();
    for (std::thread& thread : later) thread.join();
    EXPECT_EQ(answered.load(), 50);
    EXPECT_EQ(held.asked(), 2);
}

TEST(RunList, LostAnswerIsReadAtItsPlaceAmongTheStores) {
    HeldList held;
    held.release();
    RunList list(held.fetch());
    list.stored("DSC_0001.JPG");
    const double lost_at = list.place_now();
    // Nothing after it yet: the list may simply not show it yet.
    held.listed_ = {"DSC_0001.JPG"};
    EXPECT_EQ(list.look_up("DSC_0002.JPG", lost_at), Photo::Lagging);
    // A photo stored after it is listed, this one is not: it was not stored.
    list.stored("DSC_0003.JPG");
    held.listed_ = {"DSC_0001.JPG", "DSC_0003.JPG"};
    EXPECT_EQ(list.look_up("DSC_0002.JPG", lost_at), Photo::Missing);
    // Listed in the service's own spelling, learnt from the stores.
    held.listed_ = {"uploads/dsc_0001.jpg", "uploads/dsc_0002.jpg", "uploads/dsc_0003.jpg"};
    EXPECT_EQ(list.look_up("DSC_0002.JPG", lost_at), Photo::Listed);
}

TEST(RunList, AFailedRequestFailsEveryoneWhoSharedIt) {
    RunList list(
        []() -> std::optional<std::set<std::string>> { throw std::runtime_error("HTTP 503"); });
    EXPECT_THROW(list.fresh(), std::runtime_error);
    EXPECT_THROW(list.look_up("a.jpg", list.place_now()), std::runtime_error);
}

}  // namespace
}  // namespace lumora
