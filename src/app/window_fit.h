#pragma once

#include <QSize>

class QWidget;

namespace lumora {

// The first size and the smallest size of a top-level window.
struct WindowSizes {
    QSize size;
    QSize minimum;
};

// Room kept for the window manager's frame around the window (title bar and borders).
inline constexpr int FRAME_ALLOWANCE = 40;

// The preferred sizes cut to a screen whose free area (without panels and docks) is
// `available`, frame included: a short screen gets a smaller window and a smaller minimum,
// never a window larger than the screen.
WindowSizes fit_window_sizes(QSize preferred, QSize minimum, QSize available);

// Gives the window the sizes that fit its screen's free area.
void fit_to_screen(QWidget* window, QSize preferred, QSize minimum);

}  // namespace lumora
