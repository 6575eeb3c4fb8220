#pragma once

#include <QString>
#include <QWidget>

namespace lumora {

// What assistive technology says of a control: its name, and what it does or holds.
inline void describe(QWidget* control, const QString& name, const QString& description) {
    control->setAccessibleName(name);
    control->setAccessibleDescription(description);
}

}  // namespace lumora
