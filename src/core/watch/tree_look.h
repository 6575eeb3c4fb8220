#pragma once

#include <filesystem>

#include "core/watch/settled_files.h"

namespace lumora {

// Looks at every image file below the folder (the collection rules of a run) and notes its size
// and modification time. A file that vanishes between the listing and the look is left out.
TreeLook look_at_tree(const std::filesystem::path& folder);

}  // namespace lumora
