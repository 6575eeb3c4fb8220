#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace lumora {

// What a button shows and what assistive technology says of it. The name is what the button is
// called where its text alone would not tell (a second "Cancel"); empty: its text.
struct ButtonLook {
    QString text;
    QString object_name;
    QString name;
    QString description;
};

// A push button with its text, object name, accessible name and description all set: every
// button of the window is made here, so none is left without them.
QPushButton* make_button(const ButtonLook& look, QWidget* parent);

}  // namespace lumora
