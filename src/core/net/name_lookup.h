#pragma once

// Asking the system's resolver about a host name, where the platform allows it.

namespace lumora {

// Whether a failed name lookup of `host` looks temporary (no network yet) rather than a name
// that does not exist. Without a resolver to ask (portable builds) the answer is false.
bool name_lookup_is_temporary(const char* host);

}  // namespace lumora
