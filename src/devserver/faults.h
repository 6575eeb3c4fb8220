#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace lumora::devserver {

// Faults to play on the API endpoints, per path. A fault step is a JSON object:
//   {"status": 503}                  that status with {"detail": "..."}; "detail" sets the
//                                    detail (text or list), "body" + "content_type" a raw body
//   {"delay_ms": 200}                wait, then go on (combines with any other step)
//   {"stall": true}                  never answer (until the client leaves or the server stops)
//   {"drop": true}                   close the connection without an answer
//   {"empty": true}                  status 200 with an empty body
//   {"redirect": "/path"}            302 to that path ("status" may choose 301/303/307/308)
//   {"not_json": true}               status 200 with an HTML body
//   {"drip": 3}                      status 200 and a body that never ends, 3 bytes a second
//   {"endless": "image/jpeg"}        status 200 and a body of that type that never ends, sent
//                                    as fast as the client takes it (JPEG-like bytes for an
//                                    image type, a JSON text otherwise)
//   {"status": 304}                  statuses that carry no body (1xx, 204, 304) get none
//   {"pass": true}                   answer normally
//   {"then_drop": true}              do the endpoint's work (an upload is stored), then close
//                                    the connection instead of answering: a lost answer
//   {"then_status": 504}             do the endpoint's work, then answer that status instead (a
//                                    gateway that timed out on a slow back end); "body" +
//                                    "content_type" set its page
//   {"then_stall": true}             do the endpoint's work, then never answer (until the
//                                    client leaves or the server stops)
// Scripted steps are used in order, one per request; then random faults (if any) apply; then
// the endpoint answers normally.
class FaultBook {
  public:
    // Checks a step's shape; fails with std::invalid_argument naming the problem.
    static void check_step(const nlohmann::json& step);

    void script(const std::string& path, const nlohmann::json& steps);  // replaces the path's
    void random(const std::string& path, double fraction, const nlohmann::json& faults,
                unsigned seed);
    void reset();

    // Loads {"scripts": {path: [steps]}, "random": {path: {"fraction", "faults", "seed"}}}.
    void load(const nlohmann::json& document);

    // The step for the next request on the path; null = answer normally.
    nlohmann::json next(const std::string& path);

  private:
    struct RandomFaults {
        double fraction = 0;
        nlohmann::json faults;
        std::mt19937 generator;
    };

    std::mutex mutex_;
    std::map<std::string, std::deque<nlohmann::json>> scripts_;
    std::map<std::string, RandomFaults> random_;
};

}  // namespace lumora::devserver
