#pragma once

#include <QIcon>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace lumora {

// Finds an asset by name (tests pass their own lookup).
using AssetLookup = std::function<std::optional<std::filesystem::path>(const std::string& name)>;

// Gives the window (and every later window) its icon: the first of app-icon-64.png,
// app-icon-32.png, app-icon.png that loads; app-icon.ico on Windows only; else the default.
// Returns the file used, if any.
std::optional<std::filesystem::path> apply_window_icon(QWidget* root,
                                                       const AssetLookup& lookup = {});

}  // namespace lumora
