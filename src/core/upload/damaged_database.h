#pragma once

#include <filesystem>

namespace lumora {

// Moves a damaged SQLite file to "<file>.damaged" (or .damaged-2, -3, ... when taken), its
// journals with it, so a fresh database can start at the same path. Returns the new path.
// Throws Failure when the file cannot be moved.
std::filesystem::path move_damaged_database_aside(const std::filesystem::path& file);

}  // namespace lumora
