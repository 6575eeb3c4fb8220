/*
 * Holds the settings that shape the list and applies them to the stored names on each call. Both
 * methods take the same mutex, so a list is never built from half-changed settings.
 */
#include "devserver/list_view.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

namespace lumora::devserver {

void ListView::set(const nlohmann::json& settings) {
    static const std::set<std::string> KNOWN = {"lag_seconds", "empty", "null", "spelling",
                                                "prefix"};
    if (!settings.is_object()) throw std::invalid_argument("the list view must be a JSON object");
    for (const auto& [key, value] : settings.items()) {
        if (!KNOWN.count(key)) throw std::invalid_argument("unknown list member \"" + key + "\"");
    }
    // Members left out fall back to their defaults instead of keeping earlier values, so {} undoes
    // all the settings.
    const double lag = settings.value("lag_seconds", 0.0);
    if (!(lag >= 0)) throw std::invalid_argument("\"lag_seconds\" must not be negative");
    const std::string spelling = settings.value("spelling", std::string());
    if (!spelling.empty() && spelling != "lower" && spelling != "upper") {
        throw std::invalid_argument("\"spelling\" must be \"lower\" or \"upper\"");
    }
    std::lock_guard lock(mutex_);
    lag_seconds_ = lag;
    empty_ = settings.value("empty", false);
    null_ = settings.value("null", false);
    spelling_ = spelling;
    prefix_ = settings.value("prefix", std::string());
}

nlohmann::json ListView::list(
    const std::vector<std::pair<std::string, std::optional<Clock::time_point>>>& stored) const {
    std::lock_guard lock(mutex_);
    // Null is tested first, so it wins when "empty" is set as well.
    if (null_) return nullptr;
    nlohmann::json names = nlohmann::json::array();
    if (empty_) return names;
    const auto shown_from = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(lag_seconds_));
    for (const auto& [name, stored_at] : stored) {
        // With a lag of 5, a photo stored 3 seconds ago is later than shown_from and is skipped;
        // at exactly 5 seconds it shows. The lag never hides a name without a time.
        if (stored_at && *stored_at > shown_from) continue;
        std::string spelt = name;
        if (!spelling_.empty()) {
            const bool lower = spelling_ == "lower";
            // Taking unsigned char matters: std::tolower and std::toupper are undefined for
            // negative values other than EOF.
            std::transform(spelt.begin(), spelt.end(), spelt.begin(), [lower](unsigned char c) {
                return static_cast<char>(lower ? std::tolower(c) : std::toupper(c));
            });
        }
        // The prefix goes on after the case change and keeps its own spelling: "upper" with
        // "uploads/" turns a.jpg into uploads/A.JPG.
        names.push_back(prefix_ + spelt);
    }
    return names;
}

}  // namespace lumora::devserver
