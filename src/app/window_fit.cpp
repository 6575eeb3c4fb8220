/*
 * Cuts a window's preferred and smallest sizes to its screen's free area, then applies them;
 * without a screen they are used unchanged.
 */
#include "app/window_fit.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace lumora {

WindowSizes fit_window_sizes(QSize preferred, QSize minimum, QSize available) {
    const QSize room(std::max(1, available.width() - FRAME_ALLOWANCE / 4),
                     std::max(1, available.height() - FRAME_ALLOWANCE));
    const QSize fitting_minimum = minimum.boundedTo(room);
    // With 1366x768 free, room is 1356x728: preferred 1200x900 and minimum 900x760 become 1200x728
    // and 900x728.
    return {preferred.boundedTo(room).expandedTo(fitting_minimum), fitting_minimum};
}

void fit_to_screen(QWidget* window, QSize preferred, QSize minimum) {
    WindowSizes sizes{preferred, minimum};
    if (const QScreen* screen = window->screen()) {
        sizes = fit_window_sizes(preferred, minimum, screen->availableGeometry().size());
    }
    window->setMinimumSize(sizes.minimum);
    window->resize(sizes.size);
}

}  // namespace lumora
