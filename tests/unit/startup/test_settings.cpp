/*
 * Feeds name and value lists to the settings loader and checks the resulting values or the exact
 * complaint. The loader takes two sources, the process environment first and the .env pairs
 * second, and the first wins for each setting separately. Most tests pass the lists directly, so
 * they do not depend on the machine's real environment. The .env tests cover the step before that,
 * from file text to pairs, and the last one runs the whole path from the working directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/startup/config.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

using testing::TempFolder;

TEST(Settings, DefaultsWhenNothingIsGiven) {
    const Settings s = load_settings({}, {});
    EXPECT_EQ(s.api_base_url, default_api_base_url());
    EXPECT_EQ(s.upload_workers, 2);
    EXPECT_EQ(s.upload_retries, 4);
    EXPECT_EQ(s.upload_timeout_seconds, 300);
}

// The sources merge by setting, not as a whole: the address appears in both and comes from the
// environment, the workers only in .env, the retries only in the environment, and the timeout in
// neither, so it keeps its default of 300. Names that are no setting, such as PATH, are passed
// over without an error.
TEST(Settings, EnvironmentWinsOverDotenvAndNamesMatchInAnyCase) {
    const EnvironmentList dotenv = {{"API_BASE_URL", "https://from-dotenv"},
                                    {"UPLOAD_WORKERS", "5"},
                                    {"SOMETHING_ELSE", "ignored"}};
    const EnvironmentList env = {
        {"api_base_url", "https://from-env"}, {"Upload_Retries", "0"}, {"PATH", "/usr/bin"}};
    const Settings s = load_settings(env, dotenv);
    EXPECT_EQ(s.api_base_url, "https://from-env");
    EXPECT_EQ(s.upload_workers, 5);
    // An explicit 0 must replace the default of 4 and not be taken for "not given".
    EXPECT_EQ(s.upload_retries, 0);
    EXPECT_EQ(s.upload_timeout_seconds, 300);
}

TEST(Settings, NumbersParseWithSignAndSpaces) {
    // Surrounding spaces and a leading sign are accepted, and -1 is kept as it is, not clamped to
    // zero.
    const Settings s =
        load_settings({{"UPLOAD_RETRIES", " -1 "}, {"UPLOAD_TIMEOUT_SECONDS", "+60"}}, {});
    EXPECT_EQ(s.upload_retries, -1);
    EXPECT_EQ(s.upload_timeout_seconds, 60);
}

TEST(Settings, BadNumberFailsNamingTheSettingAndValue) {
    // The whole value must be an integer: "4x" and "2.5" are not cut to 4 and 2, and the last
    // value is too large for a 64-bit integer. An empty value is refused here, though the switch
    // and the speed limit below read it as off and as no limit.
    for (const char* bad : {"abc", "", "2.5", "4x", "99999999999999999999999"}) {
        try {
            load_settings({{"UPLOAD_WORKERS", bad}}, {});
            FAIL() << "accepted \"" << bad << "\"";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find("UPLOAD_WORKERS"), std::string::npos)
                << failure.what();
        }
    }
}

// The service is reached over https only; any other address stops the start-up, naming the
// setting and showing the value.
TEST(Settings, ServiceAddressMustBeHttpsInAnyLetterCase) {
    for (const char* good : {"https://api.example", "HTTPS://api.example", "HtTpS://127.0.0.1:1"}) {
        // The scheme is matched in any case, but the address is returned exactly as written, from
        // either source.
        EXPECT_EQ(load_settings({{"API_BASE_URL", good}}, {}).api_base_url, good);
        EXPECT_EQ(load_settings({}, {{"API_BASE_URL", good}}).api_base_url, good);
    }
    // The refused value is quoted in the message with control bytes escaped: byte 0x1b becomes the
    // four visible characters \x1b, so the message cannot drive a terminal. A leading space is
    // refused, not trimmed, unlike in the number settings.
    const struct {
        const char* value;
        const char* shown;
    } refused[] = {
        {"http://api.example", "\"http://api.example\""},
        {"HTTP://api.example", "\"HTTP://api.example\""},
        {"api.example", "\"api.example\""},
        {"http:/api.example", "\"http:/api.example\""},
        {"https:/api.example", "\"https:/api.example\""},
        {" https://api.example", "\" https://api.example\""},
        {"", "\"\""},
        {"ftp://x\x1b]0;t\x07", "\"ftp://x\\x1b]0;t\\x07\""},
    };
    for (const auto& c : refused) {
        // Each value is tried from both sources, because the check must hold wherever the address
        // came from.
        for (const bool from_dotenv : {false, true}) {
            const EnvironmentList given = {{"API_BASE_URL", c.value}};
            try {
                load_settings(from_dotenv ? EnvironmentList{} : given,
                              from_dotenv ? given : EnvironmentList{});
                // ADD_FAILURE records the problem and lets the remaining cases run, where FAIL
                // would leave the test.
                ADD_FAILURE() << "accepted \"" << c.value << "\"";
            } catch (const Failure& failure) {
                EXPECT_EQ(
                    std::string(failure.what()),
                    std::string("API_BASE_URL must be an https:// address; it is ") + c.shown);
            }
        }
    }
}

TEST(Settings, RenameTakenNamesIsASwitchThatIsOffUnlessAskedFor) {
    EXPECT_FALSE(load_settings({}, {}).rename_taken_names);
    struct Case {
        const char* value;
        bool on;
    };
    // Words are matched in any case and with spaces around them. Anything outside the known words
    // is an error, not a quiet "off", as "maybe" shows below.
    for (const Case c :
         {Case{"1", true}, Case{" Yes ", true}, Case{"true", true}, Case{"on", true},
          Case{"0", false}, Case{"no", false}, Case{"", false}, Case{"OFF", false}}) {
        EXPECT_EQ(load_settings({{"rename_taken_names", c.value}}, {}).rename_taken_names, c.on)
            << c.value;
    }
    try {
        load_settings({{"RENAME_TAKEN_NAMES", "maybe"}}, {});
        FAIL() << "accepted \"maybe\"";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("RENAME_TAKEN_NAMES"), std::string::npos);
    }
}

TEST(Settings, UploadSpeedLimitIsMegabytesPerSecondAndNoneUnlessGiven) {
    EXPECT_EQ(load_settings({}, {}).upload_speed_limit_mb, 0);
    struct Case {
        const char* value;
        double limit;
    };
    // Exact comparison of doubles works here because 1.5, 0.25 and 0.5 have exact binary forms.
    // Empty and 0 both mean no limit.
    for (const Case c : {Case{"2", 2}, Case{" 1.5 ", 1.5}, Case{"0", 0}, Case{"", 0},
                         Case{"0.25", 0.25}, Case{".5", 0.5}}) {
        EXPECT_EQ(load_settings({{"upload_speed_limit", c.value}}, {}).upload_speed_limit_mb,
                  c.limit)
            << c.value;
    }
    // Only plain decimals pass: exponents, a decimal comma, units and negative values are refused,
    // even where a general number parser would read "1e3" as 1000.
    for (const char* bad : {"-1", "fast", "1,5", "2 MB", "1.2.3", "1e3"}) {
        try {
            load_settings({{"UPLOAD_SPEED_LIMIT", bad}}, {});
            ADD_FAILURE() << "accepted " << bad;
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      std::string("Setting UPLOAD_SPEED_LIMIT must be a number of MB/s (0 for no "
                                  "limit), got \"") +
                          bad + "\"");
        }
    }
}

TEST(Settings, DotenvFileSyntax) {
    TempFolder folder;
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read back.
    std::ofstream(folder.path() / ".env") << "# comment line\n"
                                             "\n"
                                             "API_BASE_URL=\"https://quoted.example\"\n"
                                             "UPLOAD_WORKERS='3'\n"
                                             "  UPLOAD_RETRIES = 7  \n"
                                             "EXTRA_KEY=whatever\n"
                                             "not a pair\n";
    const EnvironmentList dotenv = read_dotenv_file(folder.path() / ".env");
    const Settings s = load_settings({}, dotenv);
    EXPECT_EQ(s.api_base_url, "https://quoted.example");
    EXPECT_EQ(s.upload_workers, 3);
    EXPECT_EQ(s.upload_retries, 7);
}

TEST(Settings, DotenvTextLineForms) {
    // A line splits at its first equals sign, so A=b=c gives the value b=c. Spaces are trimmed
    // before quotes are removed, and quotes go only as a matching pair: 'unclosed and "mixed' keep
    // theirs. A lone equals sign still yields a pair with empty name and value, while a line
    // without one yields nothing.
    const struct {
        const char* text;
        EnvironmentList expected;
    } cases[] = {
        {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
        {"export A = \"x y\" \nA=", {{"A", "x y"}, {"A", ""}}},
        {"A='unclosed\nB=\"mixed'", {{"A", "'unclosed"}, {"B", "\"mixed'"}}},
        {"  # A=1\n=\nno pair\nA=b=c", {{"", ""}, {"A", "b=c"}}},
        {"A=1", {{"A", "1"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_dotenv_text(c.text), c.expected) << c.text;
    }
}

TEST(Settings, DotenvIsReadFromTheWorkingDirectory) {
    TempFolder folder;
    std::ofstream(folder.path() / ".env") << "UPLOAD_TIMEOUT_SECONDS=42\n";
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    ::unsetenv("UPLOAD_TIMEOUT_SECONDS");
    // The variable is cleared first because the environment would win over the file and hide the
    // 42.
    const Settings s = load_settings_from_process();
    // The working directory belongs to the whole process, so it is put back for later tests and
    // before the temporary folder is removed.
    fs::current_path(before);
    EXPECT_EQ(s.upload_timeout_seconds, 42);
}

}  // namespace
}  // namespace lumora
