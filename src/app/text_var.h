#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QComboBox;

namespace lumora {

// A text value tied to one widget: setting it changes what the widget shows, typing into an
// entry changes it.
class TextVar {
public:
    explicit TextVar(QString initial = {}) : initial_(std::move(initial)) {}
    void bind(QLabel* label);
    void bind(QLineEdit* entry);
    void bind(QComboBox* combo);
    QString get() const;
    void set(const QString& text);

private:
    QString initial_;
    QLabel* label_ = nullptr;
    QLineEdit* entry_ = nullptr;
    QComboBox* combo_ = nullptr;
};

}  // namespace lumora
