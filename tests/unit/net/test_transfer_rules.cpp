/*
 * Fixes the rules for sending one transfer: how long it may take for its size, and when a failed
 * attempt is repeated. The retry loop is handed its sleep, attempt, cancel and health-check
 * functions, so the tests script failures by attempt number and observe waits without real time
 * passing. Attempts are numbered from 0, and a failure is judged by its status, its kind or,
 * failing those, its words. The loop ends with an answer, a Failure that may keep its transport
 * kind, or Cancelled.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/net/http.h"
#include "core/net/transfer.h"

namespace lumora {
namespace {

constexpr long long MIB = 1048576;

Settings with_timeout(long long seconds) {
    Settings s;
    s.upload_timeout_seconds = seconds;
    return s;
}

// The expected values follow 25 seconds per MiB, raised to the setting and to at least 180, then
// capped at 900 and cut to whole seconds. With a setting of 300, 10 MiB would need 250 and gets
// 300, while 20 MiB gets 500. The cap also beats the setting: 5000 becomes 900. Zero and negative
// settings fall back to the 180 floor.
TEST(TimeoutForSize, WorkedValues) {
    struct Case {
        long long setting;
        long long bytes;
        double expected;
    };
    const std::vector<Case> cases = {
        {300, 1024, 300},
        {300, 10 * MIB, 300},
        {300, 20 * MIB, 500},
        {300, 36 * MIB, 900},
        {300, 500 * MIB, 900},
        {60, 1 * MIB, 180},
        {60, 8 * MIB, 200},
        {60, 0, 180},
        {0, 0, 180},
        {5000, 1024, 900},
        {-5, 3 * MIB, 180},
        {300, 12 * MIB + 1, 300},
        {60, 8 * MIB + MIB / 2, 212},  // 8.5 MiB * 25 = 212.5, truncated
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(timeout_for_size(c.bytes, with_timeout(c.setting)), c.expected)
            << "setting " << c.setting << ", " << c.bytes << " bytes";
    }
}

// Records the back-off waits instead of sleeping through them.
struct RecordedWaits {
    std::vector<double> waits;
    // The returned function points at this recorder, which must therefore stay in place and
    // outlive the loop that calls it.
    SleepFn fn() {
        return [this](double seconds) { waits.push_back(seconds); };
    }
};

// Counts the repeats after the first attempt, so 4 allows five attempts.
Settings with_retries(long long retries) {
    Settings s;
    s.upload_retries = retries;
    return s;
}

TEST(TransferRetryLoop, KeepsFailingWith503AfterFiveAttemptsAndDoublingWaits) {
    RecordedWaits recorded;
    std::vector<int> attempts;
    try {
        run_transfer_retry_loop(with_retries(4), recorded.fn(), [&](int k) {
            attempts.push_back(k);
            // The attempt number goes into the body so that the final message shows which answer
            // it came from.
            return HttpResponse{503, R"({"detail": "busy )" + std::to_string(k) + "\"}", "", ""};
        });
        FAIL() << "expected a failure";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "busy 4");  // the last attempt's message
    }
    EXPECT_EQ(attempts, (std::vector<int>{0, 1, 2, 3, 4}));
    // Four waits for five attempts: there is none after the last one, as nothing follows it.
    EXPECT_EQ(recorded.waits, (std::vector<double>{2, 4, 8, 16}));
}

// Doubling would give 32 after the wait of 16, and the cap turns that and the later ones into 20.
// The plain runtime_error has no kind, so it is retried for the words "timed out".
TEST(TransferRetryLoop, WaitsAreCappedAt20Seconds) {
    RecordedWaits recorded;
    EXPECT_THROW(run_transfer_retry_loop(
                     with_retries(7), recorded.fn(),
                     [](int) -> HttpResponse { throw std::runtime_error("Request timed out"); }),
                 Failure);
    EXPECT_EQ(recorded.waits, (std::vector<double>{2, 4, 8, 16, 20, 20, 20}));
}

// The first attempt is made whatever the setting says; a negative count must not skip the
// transfer.
TEST(TransferRetryLoop, NegativeRetriesMeanOneAttempt) {
    RecordedWaits recorded;
    int calls = 0;
    EXPECT_THROW(run_transfer_retry_loop(with_retries(-1), recorded.fn(),
                                         [&](int) {
                                             ++calls;
                                             return HttpResponse{503, "", "", ""};
                                         }),
                 Failure);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(recorded.waits.empty());
}

// Each case fails in a way that repeating would not mend, so one call and no wait are expected
// even with four retries allowed. Whatever the attempt throws, the caller gets a Failure: an int,
// which carries no text, is given the message "Unexpected failure".
TEST(TransferRetryLoop, NonRetryableFailuresStopAtOnce) {
    struct Case {
        const char* name;
        std::function<HttpResponse(int)> attempt;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"413 html",
         [](int) {
             return HttpResponse{413, "<h1>Too large</h1>", "text/html", ""};
         },
         "HTTP 413"},
        {"refused",
         [](int) -> HttpResponse {
             throw TransportError("Couldn't connect to server", FailureKind::cannot_reach_server);
         },
         "Couldn't connect to server"},
        // The kind decides, not the words: these words carry a retry marker.
        {"permanent in a marker's words",
         [](int) -> HttpResponse {
             throw TransportError("The SSL trust file timed out", FailureKind::permanent);
         },
         "The SSL trust file timed out"},
        {"empty text", [](int) -> HttpResponse { throw std::runtime_error(""); }, ""},
        {"not an exception", [](int) -> HttpResponse { throw 42; }, "Unexpected failure"},
    };
    for (const Case& c : cases) {
        RecordedWaits recorded;
        int calls = 0;
        try {
            run_transfer_retry_loop(with_retries(4), recorded.fn(), [&](int k) {
                ++calls;
                return c.attempt(k);
            });
            ADD_FAILURE() << c.name << ": expected a failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.what(), c.message) << c.name;
        }
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_TRUE(recorded.waits.empty()) << c.name;
    }
}

// Four different retryable failures use up the four retries, and the fifth attempt succeeds. The
// waits keep doubling across them, since they depend on the attempt number and not on the sort of
// failure.
TEST(TransferRetryLoop, SucceedsAfterRetryableFailuresAndReturnsTheAnswer) {
    RecordedWaits recorded;
    const HttpResponse answer =
        run_transfer_retry_loop(with_retries(4), recorded.fn(), [](int k) -> HttpResponse {
            if (k == 0) throw TransportError("Connection reset by peer", FailureKind::transient);
            // A 400 is not retried for its status; the words "Gateway Timeout" in its detail make
            // it so.
            if (k == 1) return HttpResponse{400, R"({"detail": "Gateway Timeout"})", "", ""};
            // Retried by its kind, although its words hold no marker.
            if (k == 2) throw TransportError("Empty reply", FailureKind::transient);
            if (k == 3) throw TransportError("Photo went out", FailureKind::answer_lost);
            return HttpResponse{302, "moved", "", ""};  // below 400 counts as success
        });
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(answer.body, "moved");
    EXPECT_EQ(recorded.waits, (std::vector<double>{2, 4, 8, 16}));
}

// Callers act on an unreachable server (hold the run) rather than on the words of its message.
TEST(TransferRetryLoop, LastFailureKeepsItsTransportKind) {
    struct Case {
        const char* name;
        std::function<HttpResponse(int)> attempt;
        // When false, a plain Failure is expected and the kind below is not looked at.
        bool transport;
        FailureKind kind;
    };
    const std::vector<Case> cases = {
        {"unreachable after a time-out",
         [](int k) -> HttpResponse {
             if (k == 0) throw TransportError("Operation timed out", FailureKind::transient);
             throw TransportError("Could not connect", FailureKind::cannot_reach_server);
         },
         true, FailureKind::cannot_reach_server},
        {"time-outs only",
         [](int) -> HttpResponse {
             throw TransportError("Operation timed out", FailureKind::transient);
         },
         true, FailureKind::transient},
        {"connect time-outs only",
         [](int) -> HttpResponse {
             throw TransportError("Connection timed out after 30000 milliseconds",
                                  FailureKind::cannot_reach_server_for_now);
         },
         true, FailureKind::cannot_reach_server_for_now},
        {"unreachable, then an answer",
         [](int k) -> HttpResponse {
             if (k == 0) {
                 throw TransportError("Resolving timed out after 5000 milliseconds",
                                      FailureKind::cannot_reach_server_for_now);
             }
             // The last failure decides: after this answer the earlier time-out's kind must not
             // survive, because the server was reached.
             return HttpResponse{503, "", "", ""};
         },
         false, FailureKind::transient},
    };
    for (const Case& c : cases) {
        RecordedWaits recorded;
        try {
            // One retry means two attempts, numbered 0 and 1, which is what the scripted cases
            // rely on.
            run_transfer_retry_loop(with_retries(1), recorded.fn(), c.attempt);
            // Recorded without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": expected a failure";
        } catch (const TransportError& failure) {
            // This handler has to stand before the one for Failure, which would also take a
            // TransportError and hide its kind.
            EXPECT_TRUE(c.transport) << c.name;
            EXPECT_EQ(failure.kind(), c.kind) << c.name;
        } catch (const Failure&) {
            EXPECT_FALSE(c.transport) << c.name;
        }
    }
}

// Cancel is obeyed between attempts and inside a back-off wait, never by another attempt.
TEST(TransferRetryLoop, CancelStopsTheLoopBeforeAnAttemptAndDuringItsWait) {
    struct Case {
        const char* name;
        int cancel_after_sleeps;  // -1: cancelled before the first attempt
        int expected_attempts;
        double expected_slept;
    };
    // A wait is slept in slices of CANCEL_POLL_SECONDS. Twenty slices make 5 seconds, so each is
    // 0.25: the first wait of 2 seconds takes eight, and the other twelve are 3 seconds of the
    // second wait, which would have lasted 4.
    const std::vector<Case> cases = {
        {"before the first attempt", -1, 0, 0},
        {"in the first wait", 1, 1, CANCEL_POLL_SECONDS},
        {"late in the second wait", 20, 2, 5.0},
    };
    for (const Case& c : cases) {
        // With -1 the flag is set from the start, and the sleep counter below can never match it.
        bool cancelled = c.cancel_after_sleeps < 0;
        double slept = 0;
        int sleeps = 0;
        int attempts = 0;
        const SleepFn sleep = [&](double seconds) {
            slept += seconds;
            // The flag rises during a slice, so the loop has to look again after each one and not
            // just once a wait is over.
            if (++sleeps == c.cancel_after_sleeps) cancelled = true;
        };
        EXPECT_THROW(run_transfer_retry_loop(
                         with_retries(4), sleep,
                         [&](int) -> HttpResponse {
                             ++attempts;
                             return HttpResponse{503, "", "", ""};
                         },
                         [&] { return cancelled; }),
                     Cancelled)
            << c.name;
        EXPECT_EQ(attempts, c.expected_attempts) << c.name;
        EXPECT_DOUBLE_EQ(slept, c.expected_slept) << c.name;
    }
}

// A download that ended early may pass when tried again; Cancelled thrown by an attempt (a
// transfer stopped on the way) is never tried again.
TEST(TransferRetryLoop, TransientFailuresAreRetriedAndCancelledIsNot) {
    RecordedWaits recorded;
    const HttpResponse answer =
        run_transfer_retry_loop(with_retries(4), recorded.fn(), [](int k) -> HttpResponse {
            if (k == 0) throw TransientFailure("The download ended early");
            return HttpResponse{200, "ok", "", ""};
        });
    EXPECT_EQ(answer.body, "ok");
    // One wait, between the failed first attempt and the second one that succeeds.
    EXPECT_EQ(recorded.waits, (std::vector<double>{2}));

    int attempts = 0;
    // Four retries are allowed here, so the single attempt counted below is due to Cancelled
    // itself and not to a spent limit.
    EXPECT_THROW(run_transfer_retry_loop(with_retries(4), recorded.fn(),
                                         [&](int) -> HttpResponse {
                                             ++attempts;
                                             throw Cancelled();
                                         }),
                 Cancelled);
    EXPECT_EQ(attempts, 1);
}

// A failure that a service which is away causes too is asked about at once: when the health check
// fails so too, the loop ends as a lost connection (the run holds, the photo keeps its attempts);
// otherwise it goes on as any other. Any other failure that is retried asks once its attempts are
// spent; one that is not retried never asks.
TEST(TransferRetryLoop, FailuresAnAbsentServiceWouldCauseEndAsALostConnectionWhenItSeemsAway) {
    struct Case {
        const char* name;
        // Takes no attempt number, as a case fails the same way each time.
        std::function<HttpResponse()> fails;
        bool away;
        int expected_attempts;
        // How often the health check is asked: once per failed attempt for 502, 503, 504 and
        // handshake failures, once at the end for other retried ones.
        int expected_checks;
        bool lost;
    };
    const auto answer = [](long status) {
        // The status is captured by value because the returned function outlives the call that
        // made it.
        return [status] { return HttpResponse{status, R"({"detail": "gateway"})", "", ""}; };
    };
    const auto handshake = []() -> HttpResponse {
        // Has the same kind as the reset below; the outage sign is what makes the loop ask at
        // once.
        throw TransportError("SSL error: wrong version number", FailureKind::transient,
                             OutageSign::handshake);
    };
    const auto reset = []() -> HttpResponse {
        throw TransportError("connection reset", FailureKind::transient);
    };
    // Two retries allow three attempts. A 503 with the service away stops after one attempt and
    // one check, whereas a 500 uses all three before its single check. A 504 with the service
    // answering checks after each of its three attempts and ends as an ordinary failure.
    const std::vector<Case> cases = {
        {"503, service away", answer(503), true, 1, 1, true},
        {"502, service away", answer(502), true, 1, 1, true},
        {"504, service answers", answer(504), false, 3, 3, false},
        {"500, service away", answer(500), true, 3, 1, true},
        {"handshake, service away", handshake, true, 1, 1, true},
        {"handshake, service answers", handshake, false, 3, 3, false},
        {"reset, service away", reset, true, 3, 1, true},
        {"reset, service answers", reset, false, 3, 1, false},
        {"400 never asks", answer(400), true, 1, 0, false},
    };
    for (const Case& c : cases) {
        RecordedWaits recorded;
        int attempts = 0;
        int checks = 0;
        bool lost = false;
        try {
            run_transfer_retry_loop(
                with_retries(2), recorded.fn(),
                [&](int) {
                    ++attempts;
                    return c.fails();
                },
                {}, {},
                [&] {
                    ++checks;
                    // True means that the service seems away, not that it is healthy.
                    return c.away;
                });
            ADD_FAILURE() << c.name << ": expected a failure";
        } catch (const TransportError& failure) {
            // A reset with the service answering also arrives here as a TransportError, so the
            // type alone does not prove a lost connection; the kind does.
            lost = failure.kind() == FailureKind::cannot_reach_server;
            EXPECT_FALSE(std::string(failure.what()).empty()) << c.name;
        } catch (const Failure&) {
        }
        EXPECT_EQ(attempts, c.expected_attempts) << c.name;
        EXPECT_EQ(checks, c.expected_checks) << c.name;
        EXPECT_EQ(lost, c.lost) << c.name;
    }
}

}  // namespace
}  // namespace lumora
