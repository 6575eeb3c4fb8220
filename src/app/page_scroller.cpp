#include "app/page_scroller.h"

#include <QHBoxLayout>
#include <QMargins>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace lumora {
namespace {

// Asks for its whole content, and never for less: the page shows whole in every window the
// screen allows. Only a window held below that by a short screen scrolls it.
class PageScroller : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
    }
    QSize minimumSizeHint() const override {
        if (!widget()) return QScrollArea::minimumSizeHint();
        return {widget()->minimumSizeHint().width(), widget()->sizeHint().height()};
    }
};

}  // namespace

QScrollArea* make_page_scroller(QWidget* content, QWidget* parent) {
    auto* scroller = new PageScroller(parent);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page is no stop of its own: Tab goes straight to its controls, which it scrolls into
    // view.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidget(content);
    scroller->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroller;
}

QHBoxLayout* place_page_above_buttons(QWidget* content, QWidget* tab, const QMargins& row_margins) {
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(make_page_scroller(content, tab), 1);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(row_margins);
    row->setSpacing(8);
    layout->addLayout(row);
    return row;
}

}  // namespace lumora
