/*
 * Turns a JSON document into lookup tables of events, photographers and assignment pairs, then
 * answers whether a photographer is assigned to an event. Loading has a fixed order: assignments
 * come last because their codes and e-mails are looked up in the two maps filled before them.
 * E-mails are lowered both while loading and in the check, so that the keys meet. The check hands
 * out pointers into the maps instead of copies.
 */
#include "devserver/store.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumora::devserver {

namespace {

const char* const DEFAULT_SERVICE_ACCOUNT = "lumora-drive@lumora-devserver.iam.gserviceaccount.com";

// A missing member, a value that is not text and an empty text end in the same exception. `where`
// leads the message to point at the entry, as in: event 12345678: "name" must be a non-empty text.
std::string required_text(const nlohmann::json& object, const char* member,
                          const std::string& where) {
    auto it = object.find(member);
    if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) {
        throw std::runtime_error(where + ": \"" + member + "\" must be a non-empty text");
    }
    return it->get<std::string>();
}

// A list left out counts as empty. The empty array is static because the caller gets a reference,
// which must outlive the call.
const nlohmann::json& required_list(const nlohmann::json& document, const char* member) {
    static const nlohmann::json empty = nlohmann::json::array();
    auto it = document.find(member);
    if (it == document.end()) return empty;
    if (!it->is_array()) throw std::runtime_error(std::string("\"") + member + "\" must be a list");
    return *it;
}

// An e-mail names a folder of the data folder, so it must not be able to climb out of it.
bool is_safe_folder_name(const std::string& text) {
    // The ban on control characters also keeps tabs and line breaks out, which separate the fields
    // and lines of the upload journal.
    return !text.empty() && text != "." && text != ".." &&
           text.find_first_of("/\\") == std::string::npos &&
           std::none_of(text.begin(), text.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

std::string normalise_email(const std::string& email) {
    std::string lower = email;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool is_event_code(const std::string& text) {
    // The size test also rejects the empty text, for which all_of alone would be true.
    return text.size() == 8 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

Store Store::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the store file " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& error) {
        // Parse errors are rethrown with the file's path; errors from from_json name the entry but
        // not the file.
        throw std::runtime_error("the store file " + file.string() +
                                 " is not JSON: " + error.what());
    }
    return from_json(document);
}

Store Store::from_json(const nlohmann::json& document) {
    if (!document.is_object()) throw std::runtime_error("the store must be a JSON object");
    Store store;
    store.service_account_email_ = document.value("service_account_email", DEFAULT_SERVICE_ACCOUNT);

    for (const auto& item : required_list(document, "events")) {
        if (!item.is_object()) throw std::runtime_error("each event must be an object");
        Event event;
        // The code is read before the name so that a bad name can be reported with the event it
        // belongs to.
        event.code = required_text(item, "code", "event");
        if (!is_event_code(event.code)) {
            throw std::runtime_error("event code \"" + event.code + "\" is not eight digits");
        }
        event.name = required_text(item, "name", "event " + event.code);
        event.photo_quality = item.value("photo_quality", nlohmann::json());
        // A second entry with the same code replaces the first.
        store.events_[event.code] = event;
    }
    for (const auto& item : required_list(document, "photographers")) {
        if (!item.is_object()) throw std::runtime_error("each photographer must be an object");
        Photographer photographer;
        photographer.email = normalise_email(required_text(item, "email", "photographer"));
        if (!is_safe_folder_name(photographer.email)) {
            throw std::runtime_error("photographer e-mail \"" + photographer.email +
                                     "\" cannot name a folder");
        }
        photographer.name = required_text(item, "name", "photographer " + photographer.email);
        store.photographers_[photographer.email] = photographer;
    }
    for (const auto& item : required_list(document, "assignments")) {
        if (!item.is_object()) throw std::runtime_error("each assignment must be an object");
        std::string code = required_text(item, "event_code", "assignment");
        std::string email = normalise_email(required_text(item, "email", "assignment"));
        // The code needs no digit check of its own: events_ holds eight-digit keys only, so a
        // malformed code fails as unknown.
        if (!store.events_.count(code)) {
            throw std::runtime_error("assignment names unknown event " + code);
        }
        if (!store.photographers_.count(email)) {
            throw std::runtime_error("assignment names unknown photographer " + email);
        }
        // A pair listed twice is kept once.
        store.assignments_.emplace(code, email);
    }
    return store;
}

// The order of the tests picks the refusal: a malformed code gives 400 before a lookup, then an
// unknown event, an unknown photographer and a missing pair follow. If event and photographer are
// both unknown, the answer is "Event not found". `event` stays null until the end, so ok() is
// false for a refusal.
Store::Assignment Store::check(const std::string& event_code, const std::string& email) const {
    Assignment result;
    if (!is_event_code(event_code)) {
        result.refusal = {400, "Event code must be 8 digits"};
        return result;
    }
    auto event = events_.find(event_code);
    if (event == events_.end()) {
        result.refusal = {404, "Event not found"};
        return result;
    }
    const std::string key = normalise_email(email);
    auto photographer = photographers_.find(key);
    if (photographer == photographers_.end()) {
        result.refusal = {404, "Photographer not found"};
        return result;
    }
    if (!assignments_.count({event_code, key})) {
        result.refusal = {403, "Photographer is not assigned to this event"};
        return result;
    }
    // Both pointers refer to map entries, so they must not be used after the store is gone.
    result.event = &event->second;
    result.photographer = &photographer->second;
    return result;
}

}  // namespace lumora::devserver
