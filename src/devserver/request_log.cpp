/*
 * A mutex-guarded queue of request records: add() appends at the back and trims the front, so
 * entries() lists them oldest first.
 */
#include "devserver/request_log.h"

namespace lumora::devserver {

// Trimming follows the append, so a limit of 0 keeps nothing.
void RequestLog::add(nlohmann::json entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    while (entries_.size() > limit_) entries_.pop_front();
}

nlohmann::json RequestLog::entries(const std::string& path_filter) const {
    std::lock_guard lock(mutex_);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries_) {
        if (path_filter.empty() || entry.value("path", "") == path_filter) list.push_back(entry);
    }
    return list;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace lumora::devserver
