#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace lumora::devserver {

struct Event {
    std::string code;  // eight digits
    std::string name;
    // Passed through as written in the store ("original", "1mb", "2mb", "3mb", or any other
    // value a test wants the program to meet); null = the event has no photo quality.
    nlohmann::json photo_quality;
};

struct Photographer {
    std::string email;  // lower case
    std::string name;
};

// Why an assignment check failed, with the status and text the service answers.
struct Refusal {
    int status;
    std::string detail;
};

// Events, photographers and their assignments, loaded once from a JSON file:
//   {"service_account_email": "...",            (optional)
//    "events": [{"code": "12345678", "name": "...", "photo_quality": "2mb"}],
//    "photographers": [{"email": "...", "name": "..."}],
//    "assignments": [{"event_code": "12345678", "email": "..."}]}
class Store {
  public:
    // Fails with std::runtime_error naming what is wrong in the file.
    static Store load(const std::filesystem::path& file);
    static Store from_json(const nlohmann::json& document);

    // The event and photographer of a valid assignment, or the refusal to answer.
    struct Assignment {
        const Event* event = nullptr;
        const Photographer* photographer = nullptr;
        Refusal refusal{0, ""};
        bool ok() const { return event != nullptr; }
    };
    Assignment check(const std::string& event_code, const std::string& email) const;

    const std::string& service_account_email() const { return service_account_email_; }

  private:
    std::map<std::string, Event> events_;
    std::map<std::string, Photographer> photographers_;
    std::set<std::pair<std::string, std::string>> assignments_;
    std::string service_account_email_;
};

// E-mail addresses are matched without regard to letter case.
std::string normalise_email(const std::string& email);

bool is_event_code(const std::string& text);

}  // namespace lumora::devserver
