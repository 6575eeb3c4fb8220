// The assignment form against the local service: automatic validation, stale answers, the
// outcome on hint, status line and log, and the preferences file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/devserver_fixture.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::DevServer;
using testing::wait_until;

constexpr const char* VALIDATE = "/api/photographer/validate-upload";
const QString TEST_EVENT_HINT = QStringLiteral(
    "Assigned to \"Test Event\" as Pat Photographer. Photos will be scaled to ≤2 MB before "
    "upload.");
// Shown while both fields pass the form's own checks but no result is held: after typing, after
// restoring the preferences, and again when an edit drops a pending answer.
const QString READY_HINT = QStringLiteral("Tab out of email or click Validate assignment");
const QString NOT_READY_HINT = QStringLiteral("Enter 8-digit event code and full email");

using testing::HarnessOptions;
using testing::WindowHarness;

// Counts by the start of the line, so a test can tell "logged once" from "logged again by a stale
// answer" without knowing the rest of the text.
int log_count(const WindowHarness& window, const QString& prefix) {
    int count = 0;
    for (const auto& line : window.log_lines()) count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

// Shows the window with the keyboard focus in `entry`.
void focus(WindowHarness& window, QLineEdit* entry) {
    // Key presses and real focus changes need an active window, so the order is show, activate,
    // then focus. The ASSERT macros return from this helper alone: after a failure here the
    // calling test is marked failed but keeps running.
    window.window->show();
    QApplication::setActiveWindow(window.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window.get()));
    entry->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(wait_until([&] { return entry->hasFocus(); }, 5000));
}

// Takes the focus away from an entry, as clicking elsewhere does.
void leave(QLineEdit* entry) {
    // sendEvent delivers at once, so the entry's focus-out handling has run when this returns. The
    // application's focus widget is not changed by it, and the window need not be active.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(entry, &out);
}

// For tests of what happens before a request is answered: the address is on this machine, and no
// DevServer is started for it.
Settings unreachable() {
    Settings settings;
    settings.api_base_url = "https://127.0.0.1:9";
    return settings;
}

size_t validate_requests(const DevServer& server) {
    return server.requests(VALIDATE).size();
}

// Tab out of a ready email sets off three requests, and the answer to the last one must win
// whatever order they come back in. Being applied once shows in the log: one "Assigned to" line,
// not three.
TEST(AssignmentFlow, TabOutOfAReadyEmailSendsThreeRequestsAndAppliesOnlyTheLastOnce) {
    struct Case {
        const char* name;
        nlohmann::json script;
    };
    // In the first case two answers are held back 400 ms while the third passes at once, so stale
    // answers arrive after the result is shown. In the second the third is held back 300 ms, so
    // the stale ones arrive first and must not be taken for the result.
    const std::vector<Case> cases = {
        {"the last answer arrives first",
         nlohmann::json::array({{{"delay_ms", 400}}, {{"delay_ms", 400}}, {{"pass", true}}})},
        {"answers arrive in order",
         nlohmann::json::array({{{"pass", true}}, {{"pass", true}}, {{"delay_ms", 300}}})},
    };
    DevServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness window(server.settings());
        focus(window, window.entry("emailEntry"));
        window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
        EXPECT_EQ(window.hint(), READY_HINT);
        // Cleared after filling and before the key press, so the count of 3 below covers what Tab
        // sets off and nothing earlier.
        server.clear_requests();
        server.script(VALIDATE, c.script);

        QTest::keyClick(window.entry("emailEntry"), Qt::Key_Tab);
        EXPECT_FALSE(window.entry("emailEntry")->hasFocus());  // Tab went on to the next control
        ASSERT_TRUE(wait_until([&] { return window.validated(); }));
        ASSERT_TRUE(wait_until([&] { return validate_requests(server) == 3; }));
        // validated() can already be true while two stale answers are still on their way. Checking
        // before they are in would miss a late one that overwrites the hint or adds a log line.
        ASSERT_TRUE(window.wait_background_answers_in());

        EXPECT_EQ(validate_requests(server), 3u);
        EXPECT_EQ(window.hint(), TEST_EVENT_HINT);
        EXPECT_EQ(window.status(),
                  QStringLiteral("Assignment validated. Choose photos and start upload."));
        EXPECT_EQ(log_count(window, QStringLiteral("Assigned to")), 1);
        EXPECT_EQ(log_count(window, QStringLiteral("Validation failed")), 0);
        EXPECT_TRUE(window.dialogs.calls.empty());
        // The server outlives the window of this case, so a script left in place could reach the
        // next case's requests.
        server.reset_faults();
    }
}

// Return sends one request, where Tab out of the email sends three, and it leaves the focus in the
// entry.
TEST(AssignmentFlow, ReturnValidatesOnceTheLoopIsIdle) {
    DevServer server;
    WindowHarness window(server.settings());
    focus(window, window.entry("eventCodeEntry"));
    window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
    server.clear_requests();
    QTest::keyClick(window.entry("eventCodeEntry"), Qt::Key_Return);
    EXPECT_EQ(window.status(), QStringLiteral("Ready"));  // not yet: it waits for idle
    ASSERT_TRUE(wait_until([&] { return window.validated(); }));
    EXPECT_TRUE(window.entry("eventCodeEntry")->hasFocus());
    EXPECT_EQ(validate_requests(server), 1u);
}

TEST(AssignmentFlow, ATypedCharacterDropsTheOutstandingAnswerWithoutADialog) {
    struct Case {
        const char* name;
        const char* email;
    };
    // Both kinds of answer are tried, because a late success could fill in a result and a late
    // refusal could open a dialog; after an edit neither may happen.
    const std::vector<Case> cases = {
        {"a success", "ph@example.com"},
        {"a refusal", "nobody@example.com"},
    };
    DevServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness window(server.settings());
        window.fill(QStringLiteral("12345678"), QString::fromUtf8(c.email));
        server.clear_requests();
        // The 400 ms keep the answer away long enough for the key press below to come first.
        server.script(VALIDATE, nlohmann::json::array({{{"delay_ms", 400}}}));

        window.button("validateButton")
            ->click();  // the button's form: a failure would open a dialog
        EXPECT_EQ(window.status(), QStringLiteral("Validating assignment…"));
        EXPECT_EQ(window.hint(), QStringLiteral("Checking assignment…"));
        // The added letter still leaves an address the form accepts, so the hint goes back to the
        // ready text and not to the one for incomplete fields.
        QTest::keyClick(window.entry("emailEntry"), Qt::Key_X);
        EXPECT_EQ(window.hint(), READY_HINT);

        // First make sure the request reached the service, then wait for its answer; otherwise the
        // checks below could pass without a stale answer ever having existed.
        ASSERT_TRUE(wait_until([&] { return validate_requests(server) == 1; }));
        ASSERT_TRUE(window.wait_background_answers_in());  // the stale answer came and was dropped
        EXPECT_FALSE(window.validated());
        EXPECT_EQ(window.hint(), READY_HINT);
        // A dropped answer does not touch the status line either, so it keeps the text set when
        // the button was pressed.
        EXPECT_EQ(window.status(), QStringLiteral("Validating assignment…"));
        EXPECT_TRUE(window.log_lines().isEmpty());
        EXPECT_TRUE(window.dialogs.calls.empty());
        EXPECT_FALSE(window.button("startUploadButton")->isEnabled());
        server.reset_faults();
    }
}

TEST(AssignmentFlow, TwoQuickPressesShowOnlyTheSecondOutcome) {
    DevServer server;
    WindowHarness window(server.settings());
    window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
    // One of the two answers is held back, so the stale one often arrives last; which request
    // reaches the service first is up to the threads.
    server.script(VALIDATE, nlohmann::json::array({{{"delay_ms", 300}}}));
    // Both clicks happen before the event loop runs again here, so the second request starts while
    // the first is unanswered.
    window.button("validateButton")->click();
    window.button("validateButton")->click();
    ASSERT_TRUE(wait_until([&] { return window.validated(); }));
    ASSERT_TRUE(wait_until([&] { return validate_requests(server) == 2; }));
    ASSERT_TRUE(window.wait_background_answers_in());
    EXPECT_TRUE(window.validated());
    EXPECT_EQ(window.hint(), TEST_EVENT_HINT);
    // Comparing the whole log, not just its last line, proves that the first press left no outcome
    // of its own.
    EXPECT_EQ(window.log_lines(), QStringList({TEST_EVENT_HINT}));
    EXPECT_TRUE(window.dialogs.calls.empty());
}

TEST(AssignmentFlow, PrefsAreWrittenByteExactAndRestoredWithASilentValidation) {
    DevServer server;
    testing::TempFolder folder("lumora-gui-prefs");
    // Both windows in this test share this one path. The first is destroyed at the end of the
    // block below, so what the second one shows can come from nowhere but the file.
    const fs::path prefs = folder / "upload_prefs.json";
    {
        WindowHarness window(HarnessOptions{server.settings(), prefs, false});
        // The spaces and the tab around the texts must be gone from the request and from the file;
        // the byte comparison below would show them.
        window.fill(QStringLiteral("  12345678 "), QStringLiteral("\tph@example.com "));
        window.button("validateButton")->click();
        ASSERT_TRUE(wait_until([&] { return window.validated(); }));
        EXPECT_EQ(window.hint(), TEST_EVENT_HINT);
        EXPECT_EQ(window.log_lines(), QStringList({TEST_EVENT_HINT}));
        EXPECT_FALSE(window.button("startUploadButton")->isEnabled());  // no folder yet
        EXPECT_TRUE(window.dialogs.calls.empty());
        // The trimmed texts were sent.
        const auto sent = server.requests(VALIDATE).back();
        EXPECT_EQ(sent.dump().find("  12345678"), std::string::npos);
    }
    // Lines end as the system's text files do: Notepad on older Windows shows a bare "\n" file
    // as one line.
#ifdef _WIN32
    const std::string br = "\r\n";
#else
    const std::string br = "\n";
#endif
    // The exact layout: event_code before email, two spaces of indent, and no line end after the
    // closing brace.
    EXPECT_EQ(testing::read_file(prefs), "{" + br + "  \"event_code\": \"12345678\"," + br +
                                             "  \"email\": \"ph@example.com\"" + br + "}");
    // The finished write must not leave its temporary file beside the preferences.
    EXPECT_FALSE(fs::exists(folder / "upload_prefs.json.tmp"));

    server.clear_requests();
    QElapsedTimer clock;
    // Started before the window is built, so the measured time includes the construction and a
    // slow machine can only make it longer. The lower bound of 750 ms leaves 50 ms of slack under
    // the nominal 800 ms.
    clock.start();
    WindowHarness window(HarnessOptions{server.settings(), prefs, false});
    EXPECT_EQ(window.entry("eventCodeEntry")->text(), QStringLiteral("12345678"));
    EXPECT_EQ(window.entry("emailEntry")->text(), QStringLiteral("ph@example.com"));
    // Checked before the event loop gets a turn: the restored fields are ready, but nothing has
    // been sent yet.
    EXPECT_EQ(window.hint(), READY_HINT);
    EXPECT_EQ(window.status(), QStringLiteral("Ready"));

    // About 800 ms after the start the silent validation goes out by itself.
    ASSERT_TRUE(
        wait_until([&] { return window.status() == QStringLiteral("Validating assignment…"); }));
    EXPECT_GE(clock.elapsed(), 750);
    EXPECT_EQ(window.hint(), QStringLiteral("Checking assignment…"));
    ASSERT_TRUE(wait_until([&] { return window.validated(); }));
    EXPECT_EQ(window.hint(), TEST_EVENT_HINT);
    // The silent validation at the start is a single request, unlike the three that Tab sends.
    EXPECT_EQ(validate_requests(server), 1u);
    EXPECT_TRUE(window.dialogs.calls.empty());
}

TEST(AssignmentFlow, EscapedPrefsComeBackAsTheyWereTyped) {
    testing::TempFolder folder("lumora-gui-prefs");
    const fs::path prefs = folder / "upload_prefs.json";
    testing::write_file(
        prefs,
        "{\n  \"event_code\": \"\\u0661\\u0662\\u0663\\u0664\\u0665\\u0666\\u0667\\u0668\",\n"
        "  \"email\": \"zo\\u00eb\\ud83d\\ude00@example.com\"\n}");
    WindowHarness window(HarnessOptions{unreachable(), prefs, false});
    EXPECT_EQ(window.entry("eventCodeEntry")->text(), QString::fromUtf8("١٢٣٤٥٦٧٨"));
    EXPECT_EQ(window.entry("emailEntry")->text(), QString::fromUtf8("zoë😀@example.com"));
    // The ready hint shows that eight digits of another script count as an event code too.
    EXPECT_EQ(window.hint(), READY_HINT);
}

TEST(AssignmentFlow, UnusablePrefsFilesAreIgnoredSilently) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* code;
        const char* email;
        const char* hint;
    };
    // A file that does not hold a JSON object leaves the hint at "Not validated yet". Any object,
    // even {}, counts as loaded, so the hint then follows the fields. Values that are not strings
    // are turned into text: 12345678 fills the code entry, [1] becomes "[1]", and null stays
    // empty.
    const std::vector<Case> cases = {
        {"not UTF-8", "{\"event_code\": \"1234\xff\", \"email\": \"a@b.co\"}", "", "",
         "Not validated yet"},
        {"not JSON", "event_code=12345678", "", "", "Not validated yet"},
        {"empty", "", "", "", "Not validated yet"},
        {"an array", "[\"12345678\", \"ph@example.com\"]", "", "", "Not validated yet"},
        {"a string", "\"12345678\"", "", "", "Not validated yet"},
        {"a number", "12345678", "", "", "Not validated yet"},
        {"only an email", "{\"email\": \"ph@example.com\"}", "", "ph@example.com",
         "Enter 8-digit event code and full email"},
        {"an empty object", "{}", "", "", "Enter 8-digit event code and full email"},
        {"a number as code, extra members",
         "{\"event_code\": 12345678, \"email\": \"ph@example.com\", \"x\": 1}", "12345678",
         "ph@example.com", "Tab out of email or click Validate assignment"},
        {"null and a list", "{\"event_code\": null, \"email\": [1]}", "", "[1]",
         "Enter 8-digit event code and full email"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for every case, so no file from the case before can be read.
        testing::TempFolder folder("lumora-gui-prefs");
        testing::write_file(folder / "upload_prefs.json", c.bytes);
        WindowHarness window(HarnessOptions{unreachable(), folder / "upload_prefs.json", false});
        EXPECT_EQ(window.entry("eventCodeEntry")->text(), QString::fromUtf8(c.code));
        EXPECT_EQ(window.entry("emailEntry")->text(), QString::fromUtf8(c.email));
        EXPECT_EQ(window.hint(), QString::fromUtf8(c.hint));
        EXPECT_TRUE(window.dialogs.calls.empty());
        EXPECT_TRUE(window.log_lines().isEmpty());
    }
}

TEST(AssignmentFlow, NoSilentValidationAtStartWithoutReadyFields) {
    testing::TempFolder folder("lumora-gui-prefs");
    testing::write_file(folder / "upload_prefs.json", "{\"email\": \"ph@example.com\"}");
    WindowHarness window(HarnessOptions{unreachable(), folder / "upload_prefs.json", false});
    // An email without a code is not ready, so the delayed validation is not even scheduled; there
    // is no need to wait out its delay to prove that nothing is sent.
    EXPECT_FALSE(window.form()->validation_scheduled());
    ASSERT_TRUE(window.wait_background_answers_in());
    EXPECT_EQ(window.status(), QStringLiteral("Ready"));
    EXPECT_EQ(window.hint(), NOT_READY_HINT);
}

TEST(AssignmentFlow, FieldsThatAreNotReadySendNothing) {
    struct Case {
        const char* code;
        const char* email;
        const char* silent_hint;
        const char* dialog_text;
    };
    // Around the limits: seven digits, nine digits, a letter among the digits, a last domain part
    // of one letter, and nothing before the "@". The code is at fault in the first three, the
    // email in the last two.
    const std::vector<Case> cases = {
        {"1234567", "ph@example.com", "Enter the 8-digit event code",
         "Enter the 8-digit event code from your event admin."},
        {"123456789", "ph@example.com", "Enter the 8-digit event code",
         "Enter the 8-digit event code from your event admin."},
        {"1234a678", "ph@example.com", "Enter the 8-digit event code",
         "Enter the 8-digit event code from your event admin."},
        {"12345678", "ph@example.c", "Enter your full email address",
         "Enter your registered email address."},
        {"12345678", "@example.com", "Enter your full email address",
         "Enter your registered email address."},
    };
    WindowHarness window(unreachable());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.email);
        window.fill(QString::fromUtf8(c.code), QString::fromUtf8(c.email));
        // The window is shared by the cases, so dialogs of the previous one must go before the
        // count of 1 below means anything.
        window.dialogs.calls.clear();

        // The silent form reports on the hint alone. The button below runs the same check and adds
        // a dialog, whose text is worded differently from the hint.
        window.form()->validate(true);
        EXPECT_EQ(window.hint(), QString::fromUtf8(c.silent_hint));
        EXPECT_TRUE(window.dialogs.calls.empty());

        window.button("validateButton")->click();
        ASSERT_EQ(window.dialogs.calls.size(), 1u);
        EXPECT_EQ(window.dialogs.calls[0].kind, QStringLiteral("error"));
        EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Validation"));
        EXPECT_EQ(window.dialogs.calls[0].text, QString::fromUtf8(c.dialog_text));

        // No request went out: it would have said "Validating assignment…".
        EXPECT_EQ(window.status(), QStringLiteral("Ready"));
    }
}

TEST(AssignmentFlow, QualityNoteFollowsTheEventSetting) {
    struct Case {
        const char* code;
        const char* hint;
    };
    // The codes stand for events of the test service with different quality settings. The last one
    // has none, so its hint ends after the name, without a note on scaling and without a full
    // stop.
    const std::vector<Case> cases = {
        {"12345678",
         "Assigned to \"Test Event\" as Pat Photographer. Photos will be scaled to ≤2 MB before "
         "upload."},
        {"11111111",
         "Assigned to \"Original Event\" as Pat Photographer. Photos will upload at original size "
         "(no scaling)."},
        {"22222222",
         "Assigned to \"One MB Event\" as Pat Photographer. Photos will be scaled to ≤1 MB before "
         "upload."},
        {"33333333",
         "Assigned to \"Three MB Event\" as Pat Photographer. Photos will be scaled to ≤3 MB "
         "before upload."},
        {"44444444", "Assigned to \"No Quality Event\" as Pat Photographer"},
    };
    DevServer server;
    WindowHarness window(server.settings());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        window.fill(QString::fromUtf8(c.code), QStringLiteral("ph@example.com"));
        window.form()->validate(false);
        // This works in a shared window because filling in another code drops the result held from
        // the case before. If it did not, the wait would end at once and the old hint would be
        // compared.
        ASSERT_TRUE(wait_until([&] { return window.validated(); }));
        EXPECT_EQ(window.hint(), QString::fromUtf8(c.hint));
        EXPECT_EQ(window.log_lines().back(), QString::fromUtf8(c.hint));
    }
    EXPECT_TRUE(window.dialogs.calls.empty());
}

TEST(AssignmentFlow, FailuresShowOnHintStatusLogAndDialogUnlessSilent) {
    DevServer server;
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "button");
        WindowHarness window(server.settings());
        window.fill(QStringLiteral("12345678"), QStringLiteral("nobody@example.com"));
        window.form()->validate(silent);
        ASSERT_TRUE(
            wait_until([&] { return window.status() == QStringLiteral("Validation failed"); }));
        // The wording of the refusal is not fixed here. The test takes it from the hint and
        // requires the same text in the log, after its prefix, and in the dialog.
        const QString message = window.hint();
        EXPECT_FALSE(message.isEmpty());
        // The hint must have moved on from the text shown while waiting; a non-empty hint alone
        // would not prove that.
        EXPECT_NE(message, QStringLiteral("Checking assignment…"));
        EXPECT_EQ(window.log_lines(),
                  QStringList({QStringLiteral("Validation failed: ") + message}));
        EXPECT_FALSE(window.validated());
        EXPECT_FALSE(window.button("startUploadButton")->isEnabled());
        if (silent) {
            EXPECT_TRUE(window.dialogs.calls.empty());
        } else {
            ASSERT_EQ(window.dialogs.calls.size(), 1u);
            EXPECT_EQ(window.dialogs.calls[0].kind, QStringLiteral("error"));
            EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Validation failed"));
            EXPECT_EQ(window.dialogs.calls[0].text, message);
        }
        // A refused assignment must not be remembered for the next start, although the typed email
        // stays in its entry.
        EXPECT_FALSE(fs::exists(window.prefs_folder / "upload_prefs.json"));
        EXPECT_EQ(window.entry("emailEntry")->text(), QStringLiteral("nobody@example.com"));
    }
}

TEST(AssignmentFlow, AnswersWithoutTheNamesFailAfterThePrefsAreWritten) {
    struct Case {
        const char* name;
        const char* body;
        const char* message;  // "" = any message
    };
    // The message is the missing member's name in single quotes. When both are missing
    // 'event_name' is reported, so that one is looked up first.
    const std::vector<Case> cases = {
        {"no photographer_name", "{\"event_name\": \"E\", \"photo_quality\": \"2mb\"}",
         "'photographer_name'"},
        {"no event_name", "{\"photographer_name\": \"P\"}", "'event_name'"},
        {"neither", "{}", "'event_name'"},
    };
    DevServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness window(server.settings());
        window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
        server.script(
            VALIDATE,
            nlohmann::json::array(
                {{{"status", 200}, {"body", c.body}, {"content_type", "application/json"}}}));
        window.form()->validate(true);
        ASSERT_TRUE(
            wait_until([&] { return window.status() == QStringLiteral("Validation failed"); }));
        EXPECT_EQ(window.hint(), QString::fromUtf8(c.message));
        EXPECT_EQ(window.log_lines(), QStringList({QStringLiteral("Validation failed: ") +
                                                   QString::fromUtf8(c.message)}));
        EXPECT_FALSE(window.validated());
        EXPECT_TRUE(window.dialogs.calls.empty());
        // The preferences are written before the names are read from the answer, so they exist
        // although the validation failed. A refusal by the service, as in the test before, leaves
        // no file.
        EXPECT_TRUE(fs::exists(window.prefs_folder / "upload_prefs.json"));
        server.reset_faults();
    }
}

TEST(AssignmentFlow, AnswerThatIsNotAnObjectFails) {
    DevServer server;
    WindowHarness window(server.settings());
    window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
    // The body is valid JSON with status 200 but an array, so it is the shape of the answer that
    // must fail. Hint and dialog are checked for being there, not for their wording.
    server.script(
        VALIDATE,
        nlohmann::json::array(
            {{{"status", 200}, {"body", "[1, 2]"}, {"content_type", "application/json"}}}));
    window.form()->validate(false);
    ASSERT_TRUE(wait_until([&] { return window.status() == QStringLiteral("Validation failed"); }));
    EXPECT_FALSE(window.validated());
    EXPECT_FALSE(window.hint().isEmpty());
    ASSERT_EQ(window.dialogs.calls.size(), 1u);
    EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Validation failed"));
}

TEST(AssignmentFlow, PrefsThatCannotBeWrittenFailTheValidation) {
    DevServer server;
    testing::TempFolder folder("lumora-gui-prefs");
    const fs::path prefs = folder / "upload_prefs.json";
    // The inner folder makes the one at the preferences path non-empty, so it cannot give way to
    // the file, and its survival can be checked at the end.
    fs::create_directories(prefs / "in-the-way");  // a folder where the file should go
    WindowHarness window(HarnessOptions{server.settings(), prefs, false});
    window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
    window.form()->validate(false);
    ASSERT_TRUE(wait_until([&] { return window.status() == QStringLiteral("Validation failed"); }));
    const QString message = window.hint();
    // The message has to name the path, so the user can see which file could not be written.
    EXPECT_TRUE(message.contains(QString::fromStdString(prefs.string()))) << message.toStdString();
    EXPECT_FALSE(window.validated());
    ASSERT_EQ(window.dialogs.calls.size(), 1u);
    EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Validation failed"));
    EXPECT_EQ(window.entry("eventCodeEntry")->text(), QStringLiteral("12345678"));
    EXPECT_TRUE(fs::is_directory(prefs / "in-the-way"));
    // A failed write must clean up its temporary file as well.
    EXPECT_FALSE(fs::exists(folder / "upload_prefs.json.tmp"));
}

TEST(AssignmentFlow, TheGateWaitsWhileBusyOrWhileAResultIsHeld) {
    DevServer server;
    // Gives the folder named in the Drive link below one photo to find; without it the scan would
    // have nothing to upload and "Start upload" would stay off.
    testing::write_file(server.drive_root() / "Shoot1" / "d1.jpg", std::string("x"));
    WindowHarness window(server.settings());
    window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
    window.button("validateButton")->click();
    ASSERT_TRUE(wait_until([&] { return window.validated(); }));

    // A result is held: leaving an entry sends nothing.
    server.clear_requests();
    leave(window.entry("emailEntry"));
    QCoreApplication::processEvents();  // the gate's second look, once the focus has moved
    ASSERT_TRUE(window.wait_background_answers_in());
    EXPECT_EQ(validate_requests(server), 0u);

    // A slow scan keeps the window busy; an edit clears the result, and leaving sends nothing.
    window.select_source(QStringLiteral("Google Drive"));
    window.entry("driveUrlEntry")
        ->setText(QStringLiteral("https://drive.google.com/drive/folders/Shoot1"));
    // The scan's answer is held back 800 ms. The steps from here to the second busy check have to
    // fit into that time, or the window is idle too early.
    server.script("/api/photographer/drive/scan", nlohmann::json::array({{{"delay_ms", 800}}}));
    window.button("scanDriveButton")->click();
    ASSERT_TRUE(window.busy());
    // One edit away and one back: the texts end up as they were validated, yet the result is gone.
    // Being busy is then the one thing that keeps the gate shut.
    window.entry("emailEntry")->setText(QStringLiteral("ph@example.co"));
    window.entry("emailEntry")->setText(QStringLiteral("ph@example.com"));
    leave(window.entry("emailEntry"));
    QCoreApplication::processEvents();  // the gate's second look, once the focus has moved
    ASSERT_TRUE(window.wait_background_answers_in());
    EXPECT_EQ(validate_requests(server), 0u);

    // The button still validates while busy; the success leaves "Start upload" off.
    window.button("validateButton")->click();
    ASSERT_TRUE(wait_until([&] { return window.validated(); }));
    EXPECT_TRUE(window.busy());
    EXPECT_FALSE(window.button("startUploadButton")->isEnabled());
    // "Start upload" needs a validated assignment, photos to send and an idle window. The first
    // was met during the scan, so it turns on as the scan ends, without another validation.
    ASSERT_TRUE(window.wait_idle());
    EXPECT_TRUE(window.button("startUploadButton")->isEnabled());
}

}  // namespace
}  // namespace lumora
