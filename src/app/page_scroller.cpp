#include "app/page_scroller.h"

#include <QScrollArea>
#include <QWidget>

namespace lumora {
namespace {

class PageScroller : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
    }
};

}  // namespace

QScrollArea* make_page_scroller(QWidget* content, QWidget* parent) {
    auto* scroller = new PageScroller(parent);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidget(content);
    scroller->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroller;
}

}  // namespace lumora
