// Failures are classed once, where they are raised: libcurl's results (with a connection made or
// not) and the service's error answers each map to a kind; only messages that carry no kind are
// read for the retry markers.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/net/failure_kind.h"
#include "core/net/http.h"

namespace lumora {
namespace {

// Turns a kind into text so that a failed comparison prints names. A new kind needs a branch here:
// two kinds without one would both give "?" and compare equal. Leaving out a default branch lets
// compilers that warn about unhandled enumerators point to the gap.
const char* name_of(FailureKind kind) {
    switch (kind) {
        case FailureKind::cannot_reach_server:
            return "cannot_reach_server";
        case FailureKind::cannot_reach_server_for_now:
            return "cannot_reach_server_for_now";
        case FailureKind::answer_lost:
            return "answer_lost";
        case FailureKind::transient:
            return "transient";
        case FailureKind::permanent:
            return "permanent";
        case FailureKind::cancelled:
            return "cancelled";
    }
    return "?";
}

TEST(FailureKind, LibcurlResultsMapToKinds) {
    struct Case {
        CURLcode code;
        const char* detail;
        // Whether a connection had been made, which can decide the kind by itself: a
        // CURLE_OPERATION_TIMEDOUT is cannot_reach_server_for_now without one and transient with
        // one.
        bool connected;
        // Whether the name lookup failed only for the moment. It turns CURLE_COULDNT_RESOLVE_HOST
        // from cannot_reach_server, which is not retried, into cannot_reach_server_for_now, which
        // is.
        bool temporary_lookup;
        FailureKind kind;
    };
    using K = FailureKind;
    // Several codes appear more than once because the code alone does not settle the kind.
    // CURLE_UNSUPPORTED_PROTOCOL is transient once connected, where a server sent an odd reply,
    // but permanent without a connection, where libcurl does not support the URL's protocol.
    // Causes on this side, such as a bad certificate file, a malformed URL or output that cannot
    // be written, are permanent, since another try would meet them again.
    const std::vector<Case> cases = {
        {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: api.example", false, false,
         K::cannot_reach_server},
        {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: api.example", false, true,
         K::cannot_reach_server_for_now},
        {CURLE_COULDNT_RESOLVE_PROXY, "Could not resolve proxy: p", false, false,
         K::cannot_reach_server},
        {CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9: Couldn't connect", false,
         false, K::cannot_reach_server},
        // The kind never comes from the words: these hold a retry marker.
        {CURLE_COULDNT_CONNECT, "Failed to connect: Connection timed out", false, false,
         K::cannot_reach_server},
        {CURLE_OPERATION_TIMEDOUT, "Connection timed out after 30001 milliseconds", false, false,
         K::cannot_reach_server_for_now},
        {CURLE_OPERATION_TIMEDOUT, "Operation too slow. Less than 1 bytes/sec transferred", true,
         false, K::transient},
        {CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", true, false, K::transient},
        {CURLE_SEND_ERROR, "Send failure: Broken pipe", true, false, K::transient},
        {CURLE_GOT_NOTHING, "Empty reply from server", true, false, K::transient},
        {CURLE_SSL_CONNECT_ERROR, "OpenSSL/3.0: error:0A00010B:wrong version number", true, false,
         K::transient},
        // A port that accepts and then closes or resets in the handshake: no service there.
        {CURLE_SSL_CONNECT_ERROR,
         "OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to 127.0.0.1:8443", false, false,
         K::cannot_reach_server},
        {CURLE_SSL_CONNECT_ERROR, "Recv failure: Connection reset by peer", false, false,
         K::cannot_reach_server},
        {CURLE_SSL_CONNECT_ERROR, "error:0A000126:SSL routines::unexpected eof while reading",
         false, false, K::cannot_reach_server},
        {CURLE_SSL_CONNECT_ERROR, "error:0A000410:SSL routines::sslv3 alert handshake failure",
         true, false, K::transient},
        {CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem: unable to get local issuer",
         true, false, K::transient},
        {CURLE_SSL_CACERT_BADFILE, "error setting certificate file: /x.pem", false, false,
         K::permanent},
        {CURLE_WEIRD_SERVER_REPLY, "Unsupported HTTP/1 subversion in response", true, false,
         K::transient},
        {CURLE_PARTIAL_FILE, "transfer closed with 10 bytes remaining to read", true, false,
         K::transient},
        {CURLE_UNSUPPORTED_PROTOCOL, "Received HTTP/0.9 when not allowed", true, false,
         K::transient},
        {CURLE_UNSUPPORTED_PROTOCOL, "Protocol \"ftp\" not supported or disabled in libcurl", false,
         false, K::permanent},
        {CURLE_TOO_MANY_REDIRECTS, "Maximum (30) redirects followed", true, false, K::permanent},
        {CURLE_URL_MALFORMAT, "", false, false, K::permanent},
        {CURLE_WRITE_ERROR, "Failure writing output to destination", true, false, K::permanent},
        {CURLE_ABORTED_BY_CALLBACK, "Callback aborted", true, false, K::cancelled},
    };
    for (const Case& c : cases) {
        // The kinds are compared by name for a readable failure, and the message adds the detail
        // and the connection state because rows can share a code.
        EXPECT_STREQ(
            name_of(transport_failure_kind(c.code, c.detail, c.connected, c.temporary_lookup)),
            name_of(c.kind))
            << curl_easy_strerror(c.code) << " / " << c.detail << " / connected " << c.connected;
    }
}

// The failures that a service which is away causes as well, for the health check to judge.
TEST(FailureKind, HandshakeFailuresAndGatewayAnswersCarryAnOutageSign) {
    // The sign depends on the result code alone and is separate from the kind: a failed
    // certificate check is transient in the table above and still carries the handshake sign.
    // CURLE_COULDNT_CONNECT has no sign, as its kind already says that the server was not reached.
    EXPECT_EQ(transport_outage_sign(CURLE_SSL_CONNECT_ERROR), OutageSign::handshake);
    EXPECT_EQ(transport_outage_sign(CURLE_PEER_FAILED_VERIFICATION), OutageSign::handshake);
    EXPECT_EQ(transport_outage_sign(CURLE_SSL_SHUTDOWN_FAILED), OutageSign::none);
    EXPECT_EQ(transport_outage_sign(CURLE_RECV_ERROR), OutageSign::none);
    EXPECT_EQ(transport_outage_sign(CURLE_COULDNT_CONNECT), OutageSign::none);
    for (long status : {502L, 503L, 504L, 521L}) {
        EXPECT_EQ(answer_outage_sign(status), OutageSign::gateway) << status;
    }
    // A 5xx status is not enough for the sign, as 500, 501 and 505 show, and neither is being
    // worth a retry: 408 and 429 are transient but do not point to a gateway.
    for (long status : {400L, 408L, 429L, 500L, 501L, 505L}) {
        EXPECT_EQ(answer_outage_sign(status), OutageSign::none) << status;
    }
}

// The status is looked at first: 408, 429, 500, 502, 503 and 504 are transient even when the
// message is empty or just "x". With the other statuses the message is searched for the retry
// markers, so a 400 is permanent for "Invalid event code" but transient for "Upstream Timeout
// while storing".
TEST(FailureKind, AnswersMapByStatusAndByTheServiceWordsOtherwise) {
    struct Case {
        long status;
        const char* message;
        FailureKind kind;
    };
    const std::vector<Case> cases = {
        {408, "x", FailureKind::transient},
        {429, "Too many requests", FailureKind::transient},
        {500, "", FailureKind::transient},
        {502, "<html>Bad gateway</html>", FailureKind::transient},
        {503, "busy", FailureKind::transient},
        {504, "", FailureKind::transient},
        {400, "Invalid event code", FailureKind::permanent},
        // The service's own words carry no kind: a 400 that names a time-out goes again.
        {400, "Upstream Timeout while storing", FailureKind::transient},
        {401, "HTTP 401", FailureKind::permanent},
        {403, "Not assigned to this event", FailureKind::permanent},
        {404, "Not found", FailureKind::permanent},
        {413, "<html>Too large</html>", FailureKind::permanent},
        {501, "Not implemented", FailureKind::permanent},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(name_of(answer_failure_kind(c.status, c.message)), name_of(c.kind))
            << c.status << " \"" << c.message << "\"";
    }
}

TEST(FailureKind, MessagesWithoutAKindAreReadForTheMarkers) {
    struct Case {
        std::string text;
        bool marked;
    };
    // The failed connection and lookup texts hold no marker, so read as bare messages they come
    // out permanent, while the matching libcurl codes give cannot_reach_server. That difference is
    // lost unless the kind is attached where the failure is raised.
    const std::vector<Case> cases = {
        {"Request timed out (Operation too slow)", true},
        {"Gateway Timeout", true},
        {"Connection reset by peer", true},
        {"Connection aborted (Send failure: Broken pipe)", true},
        {"Name lookup temporarily unavailable", true},
        {"Server disconnected without sending a reply", true},
        {"Remote protocol error (Weird server reply)", true},
        {"SSL certificate problem: unable to get local issuer certificate", true},
        {"decryption failed or bad record layer", true},
        {"OpenSSLError inside", true},  // a plain substring, no word boundaries
        {"", false},
        {"Failed to connect to 127.0.0.1 port 9: Couldn't connect to server", false},
        {"Could not resolve host: nowhere.invalid", false},
        {"The photo ends early (the file is incomplete).", false},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(name_of(message_failure_kind(c.text)),
                     name_of(c.marked ? FailureKind::transient : FailureKind::permanent))
            << c.text;
    }
}

// failure_kind_of goes by the exception first: Cancelled and TransientFailure stand for one kind
// here, and a TransportError hands back the kind it was built with. The message counts only when
// the exception carries no kind.
TEST(FailureKind, ThrownFailuresKeepTheKindTheyCarry) {
    EXPECT_EQ(failure_kind_of(Cancelled()), FailureKind::cancelled);
    EXPECT_EQ(failure_kind_of(TransientFailure("The download ended early")),
              FailureKind::transient);
    EXPECT_EQ(failure_kind_of(TransportError("Request timed out", FailureKind::answer_lost)),
              FailureKind::answer_lost);
    // The words hold a retry marker, yet the kind given to the constructor wins.
    EXPECT_EQ(failure_kind_of(TransportError("Connection timed out", FailureKind::permanent)),
              FailureKind::permanent);
    // A plain std::runtime_error has no kind, so its message is read and the reset connection
    // makes it transient. The Failure below is read the same way and, having no marker, is
    // permanent.
    EXPECT_EQ(failure_kind_of(std::runtime_error("read: Connection reset by peer")),
              FailureKind::transient);
    EXPECT_EQ(failure_kind_of(Failure("No such file or directory")), FailureKind::permanent);
}

// Being retried and being a lost connection are separate questions, and the two unreachable kinds
// show it: both count as a lost connection, but only cannot_reach_server_for_now is tried again.
// In contrast, answer_lost and transient are retried without counting as a lost connection. The
// table has a row for each kind that name_of lists, so a new kind needs both answers settled here.
TEST(FailureKind, WhatEachKindMeansForARun) {
    struct Case {
        FailureKind kind;
        bool retried;
        bool lost_connection;
    };
    const std::vector<Case> cases = {
        {FailureKind::cannot_reach_server, false, true},
        {FailureKind::cannot_reach_server_for_now, true, true},
        {FailureKind::answer_lost, true, false},
        {FailureKind::transient, true, false},
        {FailureKind::permanent, false, false},
        {FailureKind::cancelled, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_retried(c.kind), c.retried) << name_of(c.kind);
        EXPECT_EQ(is_lost_connection(c.kind), c.lost_connection) << name_of(c.kind);
    }
}

}  // namespace
}  // namespace lumora
