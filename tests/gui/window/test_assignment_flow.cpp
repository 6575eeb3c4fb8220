// The assignment form against the local service: automatic validation, stale answers, the
// outcome on hint, status line and log, and the preferences file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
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
const QString READY_HINT = QStringLiteral("Tab out of email or click Validate assignment");
const QString NOT_READY_HINT = QStringLiteral("Enter 8-digit event code and full email");

// The window started with a given preferences file (written before it starts, if wanted).
class StartedWindow {
  public:
    explicit StartedWindow(Settings settings, const fs::path& prefs_file) {
        testing::test_application();
        root = std::make_unique<QWidget>();
        AppServices services;
        services.settings = std::move(settings);
        services.prefs_file = prefs_file;
        services.dialogs = &dialogs;
        services.check_connection = false;
        app = std::make_unique<PhotographerDesktopApp>(root.get(), QFont(), std::move(services));
    }
    ~StartedWindow() {
        app.reset();
        root.reset();
    }
    PhotographerDesktopApp* operator->() { return app.get(); }

    QStringList log_lines() const {
        QStringList lines = app->log->toPlainText().split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
        return lines;
    }
    int log_count(const QString& prefix) const {
        int count = 0;
        for (const auto& line : log_lines()) count += line.startsWith(prefix) ? 1 : 0;
        return count;
    }
    void fill(const QString& code, const QString& email) {
        app->event_code_var.set(code);
        app->email_var.set(email);
    }
    // Shows the window with the keyboard focus in `entry`.
    void focus(QLineEdit* entry) {
        root->show();
        QApplication::setActiveWindow(root.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
        entry->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(wait_until([&] { return entry->hasFocus(); }, 5000));
    }

    testing::ScriptedDialogs dialogs;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<PhotographerDesktopApp> app;
};

// A window with a preferences file of its own in a fresh folder.
struct FreshWindow {
    explicit FreshWindow(Settings settings)
        : window(std::move(settings), folder / "upload_prefs.json") {}
    testing::TempFolder folder{"lumora-gui-prefs"};
    StartedWindow window;
};

Settings unreachable() {
    Settings settings;
    settings.api_base_url = "https://127.0.0.1:9";
    return settings;
}

size_t validate_requests(const DevServer& server) {
    return server.requests(VALIDATE).size();
}

TEST(AssignmentFlow, TabOutOfAReadyEmailSendsThreeRequestsAndAppliesOnlyTheLastOnce) {
    struct Case {
        const char* name;
        nlohmann::json script;
    };
    const std::vector<Case> cases = {
        {"the last answer arrives first",
         nlohmann::json::array({{{"delay_ms", 400}}, {{"delay_ms", 400}}, {{"pass", true}}})},
        {"answers arrive in order",
         nlohmann::json::array({{{"pass", true}}, {{"pass", true}}, {{"delay_ms", 300}}})},
    };
    DevServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshWindow fresh(server.settings());
        StartedWindow& window = fresh.window;
        window.focus(window->email_entry);
        window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
        EXPECT_EQ(window->validation_var.get(), READY_HINT);
        server.clear_requests();
        server.script(VALIDATE, c.script);

        QTest::keyClick(window->email_entry, Qt::Key_Tab);
        EXPECT_FALSE(window->email_entry->hasFocus());  // Tab went on to the next control
        ASSERT_TRUE(wait_until([&] { return window->validation.has_value(); }));
        ASSERT_TRUE(wait_until([&] { return validate_requests(server) == 3; }));
        QTest::qWait(700);  // every delayed answer is in by now

        EXPECT_EQ(validate_requests(server), 3u);
        EXPECT_EQ(window->validation_var.get(), TEST_EVENT_HINT);
        EXPECT_EQ(window->status_var.get(),
                  QStringLiteral("Assignment validated. Choose photos and start upload."));
        EXPECT_EQ(window.log_count(QStringLiteral("Assigned to")), 1);
        EXPECT_EQ(window.log_count(QStringLiteral("Validation failed")), 0);
        EXPECT_TRUE(window.dialogs.calls.empty());
        server.reset_faults();
    }
}

TEST(AssignmentFlow, ReturnValidatesOnceTheLoopIsIdle) {
    DevServer server;
    FreshWindow fresh(server.settings());
    StartedWindow& window = fresh.window;
    window.focus(window->event_code_entry);
    window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
    server.clear_requests();
    QTest::keyClick(window->event_code_entry, Qt::Key_Return);
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Ready"));  // not yet: it waits for idle
    ASSERT_TRUE(wait_until([&] { return window->validation.has_value(); }));
    EXPECT_TRUE(window->event_code_entry->hasFocus());
    EXPECT_EQ(validate_requests(server), 1u);
}

TEST(AssignmentFlow, ATypedCharacterDropsTheOutstandingAnswerWithoutADialog) {
    struct Case {
        const char* name;
        const char* email;
    };
    const std::vector<Case> cases = {
        {"a success", "ph@example.com"},
        {"a refusal", "nobody@example.com"},
    };
    DevServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshWindow fresh(server.settings());
        StartedWindow& window = fresh.window;
        window.fill(QStringLiteral("12345678"), QString::fromUtf8(c.email));
        server.clear_requests();
        server.script(VALIDATE, nlohmann::json::array({{{"delay_ms", 400}}}));

        window->validate_btn->click();  // the button's form: a failure would open a dialog
        EXPECT_EQ(window->status_var.get(), QStringLiteral("Validating assignment…"));
        EXPECT_EQ(window->validation_var.get(), QStringLiteral("Checking assignment…"));
        QTest::keyClick(window->email_entry, Qt::Key_X);
        EXPECT_EQ(window->validation_var.get(), READY_HINT);

        ASSERT_TRUE(wait_until([&] { return validate_requests(server) == 1; }));
        QTest::qWait(800);
        EXPECT_FALSE(window->validation.has_value());
        EXPECT_EQ(window->validation_var.get(), READY_HINT);
        EXPECT_EQ(window->status_var.get(), QStringLiteral("Validating assignment…"));
        EXPECT_TRUE(window.log_lines().isEmpty());
        EXPECT_TRUE(window.dialogs.calls.empty());
        EXPECT_FALSE(window->upload_btn->isEnabled());
        server.reset_faults();
    }
}

TEST(AssignmentFlow, TwoQuickPressesShowOnlyTheSecondOutcome) {
    DevServer server;
    FreshWindow fresh(server.settings());
    StartedWindow& window = fresh.window;
    window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
    // One of the two answers is held back, so the stale one often arrives last; which request
    // reaches the service first is up to the threads.
    server.script(VALIDATE, nlohmann::json::array({{{"delay_ms", 300}}}));
    window->validate_btn->click();
    window->validate_btn->click();
    ASSERT_TRUE(wait_until([&] { return window->validation.has_value(); }));
    ASSERT_TRUE(wait_until([&] { return validate_requests(server) == 2; }));
    QTest::qWait(600);
    EXPECT_TRUE(window->validation.has_value());
    EXPECT_EQ(window->validation_var.get(), TEST_EVENT_HINT);
    EXPECT_EQ(window.log_lines(), QStringList({TEST_EVENT_HINT}));
    EXPECT_TRUE(window.dialogs.calls.empty());
}

TEST(AssignmentFlow, PrefsAreWrittenByteExactAndRestoredWithASilentValidation) {
    DevServer server;
    testing::TempFolder folder("lumora-gui-prefs");
    const fs::path prefs = folder / "upload_prefs.json";
    {
        StartedWindow window(server.settings(), prefs);
        window.fill(QStringLiteral("  12345678 "), QStringLiteral("\tph@example.com "));
        window->validate_btn->click();
        ASSERT_TRUE(wait_until([&] { return window->validation.has_value(); }));
        EXPECT_EQ(window->validation_var.get(), TEST_EVENT_HINT);
        EXPECT_EQ(window.log_lines(), QStringList({TEST_EVENT_HINT}));
        EXPECT_FALSE(window->upload_btn->isEnabled());  // no folder yet
        EXPECT_TRUE(window.dialogs.calls.empty());
        // The trimmed texts were sent.
        const auto sent = server.requests(VALIDATE).back();
        EXPECT_EQ(sent.dump().find("  12345678"), std::string::npos);
    }
    EXPECT_EQ(testing::read_file(prefs),
              "{\n  \"event_code\": \"12345678\",\n  \"email\": \"ph@example.com\"\n}");
    EXPECT_FALSE(fs::exists(folder / "upload_prefs.json.tmp"));

    server.clear_requests();
    QElapsedTimer clock;
    clock.start();
    StartedWindow window(server.settings(), prefs);
    EXPECT_EQ(window->event_code_var.get(), QStringLiteral("12345678"));
    EXPECT_EQ(window->email_var.get(), QStringLiteral("ph@example.com"));
    EXPECT_EQ(window->validation_var.get(), READY_HINT);
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Ready"));

    // About 800 ms after the start the silent validation goes out by itself.
    ASSERT_TRUE(wait_until(
        [&] { return window->status_var.get() == QStringLiteral("Validating assignment…"); }));
    EXPECT_GE(clock.elapsed(), 750);
    EXPECT_EQ(window->validation_var.get(), QStringLiteral("Checking assignment…"));
    ASSERT_TRUE(wait_until([&] { return window->validation.has_value(); }));
    EXPECT_EQ(window->validation_var.get(), TEST_EVENT_HINT);
    EXPECT_EQ(validate_requests(server), 1u);
    EXPECT_TRUE(window.dialogs.calls.empty());
}

TEST(AssignmentFlow, SavedPrefsEscapeNonAsciiAndReplaceTheWholeFile) {
    testing::TempFolder folder("lumora-gui-prefs");
    const fs::path prefs = folder / "upload_prefs.json";
    testing::write_file(prefs, std::string(500, ' ') + "{\"event_code\": \"old\"}");
    StartedWindow window(unreachable(), prefs);
    window.fill(QString::fromUtf8(" ١٢٣٤٥٦٧٨ "), QString::fromUtf8("zoë😀@example.com"));
    window->save_prefs();
    EXPECT_EQ(testing::read_file(prefs),
              "{\n  \"event_code\": \"\\u0661\\u0662\\u0663\\u0664\\u0665\\u0666\\u0667\\u0668\",\n"
              "  \"email\": \"zo\\u00eb\\ud83d\\ude00@example.com\"\n}");

    // And they come back as they were typed (trimmed).
    StartedWindow again(unreachable(), prefs);
    EXPECT_EQ(again->event_code_var.get(), QString::fromUtf8("١٢٣٤٥٦٧٨"));
    EXPECT_EQ(again->email_var.get(), QString::fromUtf8("zoë😀@example.com"));
    EXPECT_EQ(again->validation_var.get(), READY_HINT);
}

TEST(AssignmentFlow, UnusablePrefsFilesAreIgnoredSilently) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* code;
        const char* email;
        const char* hint;
    };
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
        testing::TempFolder folder("lumora-gui-prefs");
        testing::write_file(folder / "upload_prefs.json", c.bytes);
        StartedWindow window(unreachable(), folder / "upload_prefs.json");
        EXPECT_EQ(window->event_code_var.get(), QString::fromUtf8(c.code));
        EXPECT_EQ(window->email_var.get(), QString::fromUtf8(c.email));
        EXPECT_EQ(window->validation_var.get(), QString::fromUtf8(c.hint));
        EXPECT_TRUE(window.dialogs.calls.empty());
        EXPECT_TRUE(window.log_lines().isEmpty());
    }
}

TEST(AssignmentFlow, NoSilentValidationAtStartWithoutReadyFields) {
    testing::TempFolder folder("lumora-gui-prefs");
    testing::write_file(folder / "upload_prefs.json", "{\"email\": \"ph@example.com\"}");
    StartedWindow window(unreachable(), folder / "upload_prefs.json");
    QTest::qWait(1000);
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Ready"));
    EXPECT_EQ(window->validation_var.get(), NOT_READY_HINT);
}

TEST(AssignmentFlow, FieldsThatAreNotReadySendNothing) {
    struct Case {
        const char* code;
        const char* email;
        const char* silent_hint;
        const char* dialog_text;
    };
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
    FreshWindow fresh(unreachable());
    StartedWindow& window = fresh.window;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.email);
        window.fill(QString::fromUtf8(c.code), QString::fromUtf8(c.email));
        const long long counter = window->validation_request_id;
        window.dialogs.calls.clear();

        window->validate_assignment(true);
        EXPECT_EQ(window->validation_var.get(), QString::fromUtf8(c.silent_hint));
        EXPECT_TRUE(window.dialogs.calls.empty());

        window->validate_btn->click();
        ASSERT_EQ(window.dialogs.calls.size(), 1u);
        EXPECT_EQ(window.dialogs.calls[0].kind, QStringLiteral("error"));
        EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Validation"));
        EXPECT_EQ(window.dialogs.calls[0].text, QString::fromUtf8(c.dialog_text));

        EXPECT_EQ(window->validation_request_id, counter);
        EXPECT_EQ(window->status_var.get(), QStringLiteral("Ready"));
    }
}

TEST(AssignmentFlow, QualityNoteFollowsTheEventSetting) {
    struct Case {
        const char* code;
        const char* hint;
    };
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
    FreshWindow fresh(server.settings());
    StartedWindow& window = fresh.window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        window.fill(QString::fromUtf8(c.code), QStringLiteral("ph@example.com"));
        window->validate_assignment(false);
        ASSERT_TRUE(wait_until([&] { return window->validation.has_value(); }));
        EXPECT_EQ(window->validation_var.get(), QString::fromUtf8(c.hint));
        EXPECT_EQ(window.log_lines().back(), QString::fromUtf8(c.hint));
    }
    EXPECT_TRUE(window.dialogs.calls.empty());
}

TEST(AssignmentFlow, FailuresShowOnHintStatusLogAndDialogUnlessSilent) {
    DevServer server;
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "button");
        FreshWindow fresh(server.settings());
        StartedWindow& window = fresh.window;
        window.fill(QStringLiteral("12345678"), QStringLiteral("nobody@example.com"));
        window->validate_assignment(silent);
        ASSERT_TRUE(wait_until(
            [&] { return window->status_var.get() == QStringLiteral("Validation failed"); }));
        const QString message = window->validation_var.get();
        EXPECT_FALSE(message.isEmpty());
        EXPECT_NE(message, QStringLiteral("Checking assignment…"));
        EXPECT_EQ(window.log_lines(),
                  QStringList({QStringLiteral("Validation failed: ") + message}));
        EXPECT_FALSE(window->validation.has_value());
        EXPECT_FALSE(window->upload_btn->isEnabled());
        if (silent) {
            EXPECT_TRUE(window.dialogs.calls.empty());
        } else {
            ASSERT_EQ(window.dialogs.calls.size(), 1u);
            EXPECT_EQ(window.dialogs.calls[0].kind, QStringLiteral("error"));
            EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Validation failed"));
            EXPECT_EQ(window.dialogs.calls[0].text, message);
        }
        EXPECT_FALSE(fs::exists(fresh.folder / "upload_prefs.json"));
        EXPECT_EQ(window->email_var.get(), QStringLiteral("nobody@example.com"));
    }
}

TEST(AssignmentFlow, AnswersWithoutTheNamesFailAfterThePrefsAreWritten) {
    struct Case {
        const char* name;
        const char* body;
        const char* message;  // "" = any message
    };
    const std::vector<Case> cases = {
        {"no photographer_name", "{\"event_name\": \"E\", \"photo_quality\": \"2mb\"}",
         "'photographer_name'"},
        {"no event_name", "{\"photographer_name\": \"P\"}", "'event_name'"},
        {"neither", "{}", "'event_name'"},
    };
    DevServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshWindow fresh(server.settings());
        StartedWindow& window = fresh.window;
        window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
        server.script(
            VALIDATE,
            nlohmann::json::array(
                {{{"status", 200}, {"body", c.body}, {"content_type", "application/json"}}}));
        window->validate_assignment(true);
        ASSERT_TRUE(wait_until(
            [&] { return window->status_var.get() == QStringLiteral("Validation failed"); }));
        EXPECT_EQ(window->validation_var.get(), QString::fromUtf8(c.message));
        EXPECT_EQ(window.log_lines(), QStringList({QStringLiteral("Validation failed: ") +
                                                   QString::fromUtf8(c.message)}));
        EXPECT_FALSE(window->validation.has_value());
        EXPECT_TRUE(window.dialogs.calls.empty());
        EXPECT_TRUE(fs::exists(fresh.folder / "upload_prefs.json"));
        server.reset_faults();
    }
}

TEST(AssignmentFlow, AnswerThatIsNotAnObjectFails) {
    DevServer server;
    FreshWindow fresh(server.settings());
    StartedWindow& window = fresh.window;
    window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
    server.script(
        VALIDATE,
        nlohmann::json::array(
            {{{"status", 200}, {"body", "[1, 2]"}, {"content_type", "application/json"}}}));
    window->validate_assignment(false);
    ASSERT_TRUE(wait_until(
        [&] { return window->status_var.get() == QStringLiteral("Validation failed"); }));
    EXPECT_FALSE(window->validation.has_value());
    EXPECT_FALSE(window->validation_var.get().isEmpty());
    ASSERT_EQ(window.dialogs.calls.size(), 1u);
    EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Validation failed"));
}

TEST(AssignmentFlow, PrefsThatCannotBeWrittenFailTheValidation) {
    DevServer server;
    testing::TempFolder folder("lumora-gui-prefs");
    const fs::path prefs = folder / "upload_prefs.json";
    fs::create_directories(prefs / "in-the-way");  // a folder where the file should go
    StartedWindow window(server.settings(), prefs);
    window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
    window->validate_assignment(false);
    ASSERT_TRUE(wait_until(
        [&] { return window->status_var.get() == QStringLiteral("Validation failed"); }));
    const QString message = window->validation_var.get();
    EXPECT_TRUE(message.contains(QString::fromStdString(prefs.string()))) << message.toStdString();
    EXPECT_FALSE(window->validation.has_value());
    ASSERT_EQ(window.dialogs.calls.size(), 1u);
    EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Validation failed"));
    EXPECT_EQ(window->event_code_var.get(), QStringLiteral("12345678"));
    EXPECT_TRUE(fs::is_directory(prefs / "in-the-way"));
    EXPECT_FALSE(fs::exists(folder / "upload_prefs.json.tmp"));
}

TEST(AssignmentFlow, TheGateWaitsWhileBusyOrWhileAResultIsHeld) {
    DevServer server;
    FreshWindow fresh(server.settings());
    StartedWindow& window = fresh.window;
    window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));

    window->set_busy(true);
    window->schedule_auto_validate();
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Ready"));

    // The button still validates while busy; the success leaves "Start upload" off.
    window->folder_path = fs::path("/photos");
    window->validate_btn->click();
    ASSERT_TRUE(wait_until([&] { return window->validation.has_value(); }));
    EXPECT_FALSE(window->upload_btn->isEnabled());
    window->set_busy(false);
    EXPECT_TRUE(window->upload_btn->isEnabled());

    server.clear_requests();
    window->schedule_auto_validate();  // a result is held: nothing goes out
    QTest::qWait(100);
    EXPECT_EQ(validate_requests(server), 0u);
    EXPECT_TRUE(window->validation.has_value());
}

}  // namespace
}  // namespace lumora
