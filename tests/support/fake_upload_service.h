#pragma once

// An in-process service for a run's logic: it keeps the names it stored and answers each photo
// as the test scripts it, so the session's outage, lost answer, list check, Cancel and Pause can
// be tried without a network. The wire itself is tried against the local TLS service.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/net/assignment.h"
#include "core/net/http.h"
#include "core/upload/run_list.h"
#include "core/upload/upload_service.h"

namespace lumora::testing {

// An event at its photos' original size, for a run against the in-process service.
inline Assignment original_size_assignment() {
    return read_assignment({{"event_name", "Test Event"},
                            {"photographer_name", "Pat"},
                            {"photo_quality", "original"},
                            {"uploaded_filenames", Json::array()}},
                           "12345678", "pat@example.com");
}

class FakeUploadService : public UploadService {
  public:
    enum class Answer {
        Store,            // stored and answered
        StoreAnswerLost,  // stored, its answer lost
        LoseAnswer,       // the answer lost and nothing stored
        LoseConnection,   // no connection: the service is away until it answers again
        Refuse,           // an error answer
    };

    explicit FakeUploadService(std::set<std::string> held = {}) : stored_(std::move(held)) {}

    // The answers to the next sends of `name`, in order; after them (or with none) it stores.
    void script(const std::string& name, std::vector<Answer> answers) {
        std::lock_guard lock(mutex_);
        script_[name].assign(answers.begin(), answers.end());
    }
    // The answer to the `nth` send of the run (from 1), whichever photo it is: photos are sent
    // in the order their preparation ends. A photo's own script comes first.
    void script_send(int nth, Answer answer) {
        std::lock_guard lock(mutex_);
        by_order_[nth] = answer;
    }
    // Called with each photo's name as its send begins (outside the service's lock).
    void on_send(std::function<void(const std::string&)> hook) {
        std::lock_guard lock(mutex_);
        on_send_ = std::move(hook);
    }
    // The list shows none of the photos stored from now on (an index that lags).
    void freeze_list() {
        std::lock_guard lock(mutex_);
        frozen_ = stored_;
    }
    std::map<std::string, int> sends() const {
        std::lock_guard lock(mutex_);
        return sends_;
    }
    std::set<std::string> stored() const {
        std::lock_guard lock(mutex_);
        return stored_;
    }
    int health_checks() const {
        std::lock_guard lock(mutex_);
        return health_checks_;
    }

    std::optional<std::set<std::string>> names(NamesPolicy) override {
        std::lock_guard lock(mutex_);
        return frozen_ ? *frozen_ : stored_;
    }
    SendEnd send(PhotoSend& photo, const UploadContext& context) override {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(mutex_);
            hook = on_send_;
        }
        if (hook) hook(photo.name);
        Answer answer = Answer::Store;
        {
            std::lock_guard lock(mutex_);
            ++sends_[photo.name];
            ++sent_;
            if (away_) {
                throw TransportError("The service cannot be reached",
                                     FailureKind::cannot_reach_server);
            }
            std::deque<Answer>& next = script_[photo.name];
            if (!next.empty()) {
                answer = next.front();
                next.pop_front();
            } else if (const auto nth = by_order_.find(sent_); nth != by_order_.end()) {
                answer = nth->second;
            }
        }
        switch (answer) {
            case Answer::Store:
                keep(photo.name);
                return SendEnd::Stored;
            case Answer::StoreAnswerLost:
                keep(photo.name);
                photo.lost_at = context.run_list ? context.run_list->place_now() : 0;
                return SendEnd::AnswerUnsettled;
            case Answer::LoseAnswer:
                photo.lost_at = context.run_list ? context.run_list->place_now() : 0;
                return SendEnd::AnswerUnsettled;
            case Answer::LoseConnection: {
                std::lock_guard lock(mutex_);
                away_ = true;
                throw TransportError("The service cannot be reached",
                                     FailureKind::cannot_reach_server);
            }
            case Answer::Refuse:
                break;
        }
        throw Failure("HTTP 500 (Internal Server Error)");
    }
    // The service answers again at the first health check after it went away.
    bool answers() override {
        std::lock_guard lock(mutex_);
        ++health_checks_;
        away_ = false;
        return true;
    }

  private:
    void keep(const std::string& name) {
        std::lock_guard lock(mutex_);
        stored_.insert(name);
    }

    mutable std::mutex mutex_;
    std::set<std::string> stored_;
    std::optional<std::set<std::string>> frozen_;
    std::map<std::string, std::deque<Answer>> script_;
    std::map<int, Answer> by_order_;
    int sent_ = 0;
    std::map<std::string, int> sends_;
    std::function<void(const std::string&)> on_send_;
    bool away_ = false;
    int health_checks_ = 0;
};

}  // namespace lumora::testing
