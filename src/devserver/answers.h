#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devserver/throttle.h"

namespace lumora::devserver {

// Sends bytes, through the bandwidth cap when one is set.
void answer_bytes(httplib::Response& response, Throttle& throttle, int status, std::string bytes,
                  const std::string& content_type);

// The JSON as text; a text that is not UTF-8 gets replacement characters instead of failing.
std::string json_text(const nlohmann::json& value);

// Sends a file as it is read, through the bandwidth cap; false when it cannot be opened.
bool answer_file(httplib::Response& response, Throttle& throttle, const std::filesystem::path& path,
                 const std::string& content_type);

void answer_json(httplib::Response& response, Throttle& throttle, int status,
                 const nlohmann::json& body);

// An error answer {"detail": ...}; the detail is a text or a list of {"loc","msg","type"}.
void answer_detail(httplib::Response& response, Throttle& throttle, int status,
                   const nlohmann::json& detail);

// One entry of a validation error list, in the form FastAPI gives it.
nlohmann::json field_problem(const std::vector<std::string>& location, const std::string& message,
                             const std::string& type);

// The usual reason phrase of a status ("Not Found").
std::string reason_phrase(int status);

}  // namespace lumora::devserver
