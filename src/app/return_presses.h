#pragma once

class QWidget;

namespace lumora {

// Return (and Enter) press the focused button of the window, as Space does: outside a dialog a
// button has no default role that would take the key. The buttons under `window` now are meant;
// dialogs keep their own default button.
void press_buttons_on_return(QWidget* window);

}  // namespace lumora
