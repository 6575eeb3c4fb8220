#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

namespace lumora {

// A message as the user reads it: its first letter a capital (a library's or the system's
// message may begin in lower case, "the Lumora service cannot be reached").
QString as_sentence(const QString& text);

// A message box whose text begins with a capital and that is wide enough to show its whole
// title (a window frame does not widen a box for its title, and cuts it short instead).
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& title, const QString& text);

}  // namespace lumora
