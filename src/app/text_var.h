#pragma once

#include <QMetaObject>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QComboBox;

namespace lumora {

// A text value tied to one widget: setting it changes what the widget shows, typing into an
// entry changes it.
//
// Change listeners run once for every set() (even one that keeps the same text) and once for
// every edit the user makes, so a listener sees exactly what the user and the program did.
class TextVar {
  public:
    explicit TextVar(QString initial = {}) : initial_(std::move(initial)) {}
    ~TextVar();
    TextVar(const TextVar&) = delete;
    TextVar& operator=(const TextVar&) = delete;

    void bind(QLabel* label);
    void bind(QLineEdit* entry);
    void bind(QComboBox* combo);
    QString get() const;
    void set(const QString& text);

    // Runs `listener` after every change of the value (typed, selected or set).
    void on_change(std::function<void()> listener);

  private:
    void notify();

    QString initial_;
    QLabel* label_ = nullptr;
    QLineEdit* entry_ = nullptr;
    QComboBox* combo_ = nullptr;
    QMetaObject::Connection widget_connection_;
    std::function<void()> listener_;
    bool setting_ = false;
};

}  // namespace lumora
