#pragma once

#include <QString>

namespace lumora {

// The text as the window shows it where lines wrap: each e-mail address has its hyphens as
// non-breaking hyphens (U+2011), so word wrap never splits an address at one. For display only:
// requests and the run's log file keep the text as it is.
QString with_unbroken_addresses(const QString& text);

}  // namespace lumora
