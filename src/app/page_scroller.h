#pragma once

class QHBoxLayout;
class QMargins;
class QScrollArea;
class QWidget;

namespace lumora {

// A notebook page's content that scrolls instead of squeezing its controls in a short window;
// it asks for the content's own height.
QScrollArea* make_page_scroller(QWidget* content, QWidget* parent);

// Lays `tab` out as its content scrolling above a row for the tab's buttons, which stays in
// view; answers that row.
QHBoxLayout* place_page_above_buttons(QWidget* content, QWidget* tab, const QMargins& row_margins);

}  // namespace lumora
