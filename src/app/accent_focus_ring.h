#pragma once

#include <QObject>

namespace lumora {

// Paints a white ring inside the dark focus border of a focused accent button (property
// "lumoraStyle" = accent), so that the focus stands out from the accent fill as the border
// stands out from the page. Style sheets draw no such second ring; installed on the
// application, it sees every button's paint.
class AccentFocusRing : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace lumora
