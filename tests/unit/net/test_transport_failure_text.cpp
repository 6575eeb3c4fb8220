/*
 * Checks the message made from a libcurl error code and its detail text. The first test feeds that
 * message back into message_failure_kind, so wording and classification have to agree: a marker
 * makes it transient, its absence permanent. The second compares whole messages for failures to
 * reach the service. Changing a phrase can therefore change whether a failure passed on as bare
 * text is retried.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/net/failure_kind.h"
#include "core/net/http_failure.h"

namespace lumora {
namespace {

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The words stay as users know them: each libcurl failure that is worth retrying carries its marker
// (a message passed on without its kind is still classed so); refusals carry none.
TEST(TransportFailureText, CarriesTheMarkerOfItsKind) {
    struct Case {
        CURLcode code;
        std::string detail;
        // Tells a passing lookup failure from a lasting one; libcurl's code and detail are the
        // same for both.
        bool temporary_lookup;
        std::string marker;  // empty: the text must hold no retry marker
    };
    // The code alone does not settle the marker. A send error reads "connection reset" or
    // "connection aborted" depending on its detail, and an unsupported protocol counts as a
    // protocol error for a bad HTTP version but as a refusal for a scheme such as ftp. An empty
    // detail must still yield a usable text.
    const std::vector<Case> cases = {
        {CURLE_OPERATION_TIMEDOUT, "Operation too slow. Less than 1 bytes/sec transferred", false,
         "timed out"},
        {CURLE_OPERATION_TIMEDOUT, "Connection timed out after 1001 milliseconds", false,
         "timed out"},
        {CURLE_OPERATION_TIMEDOUT, "", false, "timed out"},
        {CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", false, "connection reset"},
        {CURLE_SEND_ERROR, "OpenSSL SSL_write: reset, errno 104", false, "connection reset"},
        {CURLE_SEND_ERROR, "Send failure: Broken pipe", false, "connection aborted"},
        {CURLE_PEER_FAILED_VERIFICATION,
         "SSL certificate problem: unable to get local issuer certificate", false, "ssl"},
        {CURLE_SSL_CONNECT_ERROR, "OpenSSL/3.0: error:0A00010B:wrong version number", false, "ssl"},
        {CURLE_GOT_NOTHING, "Empty reply from server", false, "server disconnected"},
        {CURLE_WEIRD_SERVER_REPLY, "Unsupported HTTP/1 subversion in response", false,
         "remote protocol error"},
        {CURLE_PARTIAL_FILE, "transfer closed with 10 bytes remaining to read", false,
         "remote protocol error"},
        {CURLE_UNSUPPORTED_PROTOCOL, "Received HTTP/0.9 when not allowed", false,
         "remote protocol error"},
        {CURLE_UNSUPPORTED_PROTOCOL, "Unsupported HTTP version in response", false,
         "remote protocol error"},
        {CURLE_UNSUPPORTED_PROTOCOL, "Protocol \"ftp\" not supported or disabled in libcurl", false,
         ""},
        {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: api.example", true,
         "temporarily unavailable"},
        {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: api.example", false, ""},
        {CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9: Connection refused", false,
         ""},
        {CURLE_COULDNT_CONNECT, "", false, ""},
        {CURLE_URL_MALFORMAT, "", false, ""},
    };
    for (const Case& c : cases) {
        const std::string text = transport_failure_text(c.code, c.detail, c.temporary_lookup);
        // Shows the produced text with any failure below, since the cases have no names.
        SCOPED_TRACE(text);
        EXPECT_FALSE(text.empty());
        if (!c.detail.empty() && c.code != CURLE_COULDNT_CONNECT) {
            EXPECT_NE(text.find(c.detail), std::string::npos);
        }
        if (c.marker.empty()) {
            EXPECT_EQ(message_failure_kind(text), FailureKind::permanent);
        } else {
            // Lower-cased first, as libcurl's own words may hold the marker in capitals.
            EXPECT_NE(lower(text).find(c.marker), std::string::npos);
            EXPECT_EQ(message_failure_kind(text), FailureKind::transient);
        }
        if (c.marker == "ssl") {
            // For this marker the place matters too: it has to open the message, not merely occur
            // in it.
            EXPECT_TRUE(lower(text).starts_with("ssl"));
        }
    }
}

// Failures to reach the service at all read in plain words, with libcurl's after them.
TEST(TransportFailureText, SaysInPlainWordsThatTheServiceCannotBeReached) {
    struct Case {
        CURLcode code;
        std::string detail;
        std::string text;
    };
    // For a failed connect, host and port are taken from libcurl's sentence and the rest is
    // dropped; without a numeric port the sentence stays whole. An empty detail is replaced by a
    // general phrase. A TLS connect error reads as unreachable when the connection was closed or
    // reset during the handshake, unlike the wrong version number in the test above.
    const std::vector<Case> cases = {
        {CURLE_COULDNT_CONNECT,
         "Failed to connect to 127.0.0.1 port 47621 after 0 ms: Couldn't connect to server",
         "the Lumora service cannot be reached (couldn't connect to 127.0.0.1:47621)"},
        {CURLE_COULDNT_CONNECT, "Failed to connect to ::1 port 9: Connection refused",
         "the Lumora service cannot be reached (couldn't connect to ::1:9)"},
        // Wording libcurl may change is kept as it is.
        {CURLE_COULDNT_CONNECT, "Failed to connect to host port x",
         "the Lumora service cannot be reached (Failed to connect to host port x)"},
        {CURLE_COULDNT_CONNECT, "",
         "the Lumora service cannot be reached (Couldn't connect to server)"},
        {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: api.example",
         "the Lumora service cannot be reached (Could not resolve host: api.example)"},
        // A port that accepts and closes in the TLS handshake: libcurl's trailing space goes.
        {CURLE_SSL_CONNECT_ERROR,
         "OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to 127.0.0.1:8443 ",
         "the Lumora service cannot be reached (the connection was closed in the TLS handshake: "
         "OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to 127.0.0.1:8443)"},
        {CURLE_SSL_CONNECT_ERROR, "Recv failure: Connection reset by peer",
         "the Lumora service cannot be reached (the connection was closed in the TLS handshake: "
         "Recv failure: Connection reset by peer)"},
    };
    for (const Case& c : cases) {
        // The lookup flag is left at its default, so the unresolved host here gets the wording
        // without a retry marker.
        EXPECT_EQ(transport_failure_text(c.code, c.detail), c.text) << c.detail;
    }
}

}  // namespace
}  // namespace lumora
