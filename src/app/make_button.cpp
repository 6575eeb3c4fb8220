/*
 * Creates a push button under the given parent and describes it by its visible text when no
 * separate name is given.
 */
#include "app/make_button.h"

#include <QPushButton>

#include "app/accessible.h"

namespace lumora {

QPushButton* make_button(const ButtonLook& look, QWidget* parent) {
    auto* button = new QPushButton(look.text, parent);
    button->setObjectName(look.object_name);
    describe(button, look.name.isEmpty() ? look.text : look.name, look.description);
    return button;
}

}  // namespace lumora
