/*
 * Recomputes the notebook's fixed height whenever the body is resized or shown, or a watched
 * widget asks for a new layout. The log gets its minimum first, and the notebook gets what it
 * wants from the remaining room.
 */
#include "app/body_height.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLayout>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <algorithm>

#include "app/activity_panel.h"

namespace lumora {
namespace {

constexpr int MIN_LOG_LINES = 4;
constexpr int MIN_PAGE_PIXELS = 150;

// The height of a layout's items other than `except`, with its margins.
int height_without(QLayout* layout, QWidget* except) {
    const QMargins margins = layout->contentsMargins();
    int height = margins.top() + margins.bottom();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == except) continue;
        height += item->sizeHint().height();
    }
    return height;
}

}  // namespace

BodyHeightSharer::BodyHeightSharer(QWidget* body, QTabWidget* notebook, ActivityPanel* activity)
    : QObject(body), body_(body), notebook_(notebook), activity_(activity) {
    body_->installEventFilter(this);
}

void BodyHeightSharer::watch(QWidget* page) {
    page->installEventFilter(this);
}

bool BodyHeightSharer::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Resize and show count for the body alone; a layout request counts from watched pages too.
    if (type == QEvent::LayoutRequest ||
        (watched == body_ && (type == QEvent::Resize || type == QEvent::Show))) {
        share();
    }
    return QObject::eventFilter(watched, event);
}

void BodyHeightSharer::share() {
    QGroupBox* card = activity_->log_card();
    QPlainTextEdit* log = activity_->log();
    // The sum includes the activity panel's size hint, which is taken out here because its parts
    // are counted separately below.
    const int body_others =
        height_without(body_->layout(), notebook_) - activity_->sizeHint().height();
    const int activity_others = height_without(activity_->layout(), card);
    // Title and margins around the log, measured from the real heights once laid out, and
    // estimated from the minimum size hint before that.
    const int card_chrome = card->height() > log->height() ? card->height() - log->height()
                                                           : card->minimumSizeHint().height();
    const int log_keeps = card_chrome + 2 * log->frameWidth() +
                          QFontMetrics(log->font()).lineSpacing() * MIN_LOG_LINES;
    const int room = body_->height() - body_others - activity_others - log_keeps;
    const int wanted = notebook_->sizeHint().height();
    // A page wanting 500 pixels with room for 320 gets 320; with room for 100 it still gets 150.
    const int height = std::max(MIN_PAGE_PIXELS, std::min(wanted, room));
    // Setting an unchanged height could request another layout and lead straight back here.
    if (notebook_->minimumHeight() != height || notebook_->maximumHeight() != height) {
        notebook_->setFixedHeight(height);
    }
}

}  // namespace lumora
