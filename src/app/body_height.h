#pragma once

#include <QObject>

class QTabWidget;
class QWidget;

namespace lumora {

class ActivityPanel;

// Shares the body's height: the notebook gets what its page asks for as long as the log keeps a
// few lines; the log takes everything else. A short window scrolls the page instead.
class BodyHeightSharer : public QObject {
  public:
    BodyHeightSharer(QWidget* body, QTabWidget* notebook, ActivityPanel* activity);
    // Also told when a page's content changes its height (a panel shown or hidden).
    void watch(QWidget* page);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void share();
    QWidget* body_;
    QTabWidget* notebook_;
    ActivityPanel* activity_;
};

}  // namespace lumora
