#pragma once

#include <string>
#include <string_view>

namespace lumora {

// A Drive folder link as it may be written to a log or shown: without its query and fragment,
// which can carry a key or a token (resourcekey, access_token, ...), and without a user name or
// password before its host. The folder's id stays: in the path, or as the query's "id" for the
// links that keep it there ("open?id=...").
std::string drive_link_shown(std::string_view link);

// The text with the link, as given and as trimmed, replaced by drive_link_shown(link): a message
// that quotes the link gives none of its secrets away.
std::string without_drive_link_secrets(std::string text, std::string_view link);

}  // namespace lumora
