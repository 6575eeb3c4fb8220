#pragma once

class QScrollArea;
class QWidget;

namespace lumora {

// A notebook page's content that scrolls instead of squeezing its controls in a short window;
// it asks for the content's own height.
QScrollArea* make_page_scroller(QWidget* content, QWidget* parent);

}  // namespace lumora
