#pragma once

#include <QLabel>
#include <QString>

namespace lumora {

// How a one-line text reads: plain, an error to fix, or something that needs attention.
enum class Tone { Normal, Error, Attention };

// A one-line text that never widens its window: when it does not fit it ends in "…" and the
// full text becomes its tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void set_full_text(const QString& text);
    // Where the "…" goes; a path keeps its end with Qt::ElideLeft.
    void set_elide_mode(Qt::TextElideMode mode);
    const QString& full_text() const { return full_text_; }
    // The tone shows as a colour of the theme ("tone" property).
    void set_tone(Tone tone);
    Tone tone() const { return tone_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void show_fitting_text();
    QString full_text_;
    Qt::TextElideMode elide_mode_ = Qt::ElideRight;
    Tone tone_ = Tone::Normal;
};

}  // namespace lumora
