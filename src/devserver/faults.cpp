/*
 * Keeps, per request path, a queue of scripted fault steps and an optional random source, and
 * hands out one step per request. Steps are checked when they are registered, so next() returns
 * them without looking at their shape again. One mutex guards both maps. Registering for a path
 * replaces what that path had of the same kind and leaves the other kind alone.
 */
#include "devserver/faults.h"

#include <set>
#include <stdexcept>

namespace lumora::devserver {

void FaultBook::check_step(const nlohmann::json& step) {
    static const std::set<std::string> KNOWN = {
        "status",  "body",      "content_type",    "detail",      "delay_ms",  "stall",
        "drop",    "empty",     "redirect",        "not_json",    "pass",      "drip",
        "endless", "then_drop", "accept_unstored", "then_status", "then_stall"};
    if (!step.is_object()) throw std::invalid_argument("a fault step must be a JSON object");
    for (const auto& [key, value] : step.items()) {
        if (!KNOWN.count(key)) throw std::invalid_argument("unknown fault member \"" + key + "\"");
    }
    if (step.contains("status")) {
        const auto& status = step["status"];
        if (!status.is_number_integer() || status.get<int>() < 100 || status.get<int>() > 599) {
            throw std::invalid_argument("\"status\" must be a number from 100 to 599");
        }
    }
    // Narrower than "status": only error statuses can replace the answer of work already done, so
    // 304 passes above but fails here.
    if (step.contains("then_status")) {
        const auto& status = step["then_status"];
        if (!status.is_number_integer() || status.get<int>() < 400 || status.get<int>() > 599) {
            throw std::invalid_argument("\"then_status\" must be a number from 400 to 599");
        }
    }
    if (step.contains("delay_ms") &&
        (!step["delay_ms"].is_number_integer() || step["delay_ms"].get<long long>() < 0)) {
        throw std::invalid_argument("\"delay_ms\" must be a whole number of milliseconds");
    }
    if (step.contains("drip") &&
        (!step["drip"].is_number_integer() || step["drip"].get<long long>() < 1)) {
        throw std::invalid_argument("\"drip\" must be a whole number of bytes per second");
    }
    if (step.contains("endless") && !step["endless"].is_string()) {
        throw std::invalid_argument("\"endless\" must be a content type");
    }
    if (step.contains("redirect") && !step["redirect"].is_string()) {
        throw std::invalid_argument("\"redirect\" must be a text");
    }
    for (const char* text_member : {"body", "content_type"}) {
        if (step.contains(text_member) && !step[text_member].is_string()) {
            throw std::invalid_argument(std::string("\"") + text_member + "\" must be a text");
        }
    }
}

void FaultBook::script(const std::string& path, const nlohmann::json& steps) {
    if (!steps.is_array()) throw std::invalid_argument("fault steps must be a JSON list");
    // Every step is checked before the lock is taken, so one bad step leaves the path's earlier
    // script in place. An empty list is accepted and leaves the path to its random faults.
    for (const auto& step : steps) check_step(step);
    std::lock_guard lock(mutex_);
    scripts_[path] = std::deque<nlohmann::json>(steps.begin(), steps.end());
}

void FaultBook::random(const std::string& path, double fraction, const nlohmann::json& faults,
                       unsigned seed) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(fraction >= 0.0 && fraction <= 1.0)) {
        throw std::invalid_argument("\"fraction\" must be between 0 and 1");
    }
    // next() picks an index up to size() - 1, which would wrap around for an empty list.
    if (!faults.is_array() || faults.empty()) {
        throw std::invalid_argument("\"faults\" must be a non-empty JSON list");
    }
    for (const auto& step : faults) check_step(step);
    std::lock_guard lock(mutex_);
    // The generator belongs to the path: the same seed and number of requests give the same
    // faults, whatever other paths receive. Registering again restarts the sequence.
    random_[path] = RandomFaults{fraction, faults, std::mt19937(seed)};
}

void FaultBook::reset() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    random_.clear();
}

void FaultBook::load(const nlohmann::json& document) {
    if (!document.is_object()) throw std::invalid_argument("the fault file must be a JSON object");
    // Named copies keep the objects alive through the loops; items() only refers to the object it
    // is called on.
    const nlohmann::json scripts = document.value("scripts", nlohmann::json::object());
    const nlohmann::json randoms = document.value("random", nlohmann::json::object());
    // script() and random() each take the mutex, which is not recursive, so it must not be held
    // here. Entries registered before a bad one stay.
    for (const auto& [path, steps] : scripts.items()) script(path, steps);
    for (const auto& [path, spec] : randoms.items()) {
        if (!spec.is_object()) throw std::invalid_argument("random faults must be an object");
        // Without "fraction" no fault is ever drawn; without "faults" the null default is refused
        // by random().
        random(path, spec.value("fraction", 0.0), spec.value("faults", nlohmann::json()),
               spec.value("seed", 1u));
    }
}

nlohmann::json FaultBook::next(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto script = scripts_.find(path);
    // A used-up script stays in the map as an empty queue and falls through to the random faults.
    // A scripted "pass" step still takes its turn, which shields that request from them.
    if (script != scripts_.end() && !script->second.empty()) {
        nlohmann::json step = std::move(script->second.front());
        script->second.pop_front();
        return step;
    }
    auto random = random_.find(path);
    if (random != random_.end()) {
        RandomFaults& spec = random->second;
        std::uniform_real_distribution<double> roll(0.0, 1.0);
        // The roll is at least 0 and below 1, so fraction 0 never plays a fault and 1 always does;
        // at 0.25, a roll of 0.2 plays one and 0.25 does not. Drawing changes the generator, hence
        // the lock.
        if (roll(spec.generator) < spec.fraction) {
            std::uniform_int_distribution<std::size_t> pick(0, spec.faults.size() - 1);
            return spec.faults[pick(spec.generator)];
        }
    }
    return nullptr;
}

}  // namespace lumora::devserver
