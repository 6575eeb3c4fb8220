/*
 * Ties one text value to the widget it is bound to. Once bound, the widget itself holds the value,
 * so get() and set() go to it; until then initial_ does. User edits reach the listener through the
 * widget's change signal, program changes through set().
 */
#include "app/text_var.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace lumora {

TextVar::~TextVar() {
    // The handler captures this but lives with the widget, so a later edit would otherwise call
    // into a destroyed object.
    QObject::disconnect(widget_connection_);
}

void TextVar::bind(QLabel* label) {
    label_ = label;
    label_->setText(initial_);
}

void TextVar::bind(QLineEdit* entry) {
    entry_ = entry;
    entry_->setText(initial_);
    // User edits only: set() notifies by itself, exactly once.
    widget_connection_ = QObject::connect(entry_, &QLineEdit::textChanged, entry_, [this] {
        if (!setting_) notify();
    });
}

void TextVar::bind(QComboBox* combo) {
    combo_ = combo;
    // A combo that is not editable takes only a text among its items, so they must be added before
    // binding.
    combo_->setCurrentText(initial_);
    widget_connection_ = QObject::connect(combo_, &QComboBox::currentTextChanged, combo_, [this] {
        if (!setting_) notify();
    });
}

QString TextVar::get() const {
    if (entry_) return entry_->text();
    if (combo_) return combo_->currentText();
    if (label_) return label_->text();
    return initial_;
}

void TextVar::set(const QString& text) {
    // Mutes the widget's own signal, so one set() runs the listener once, from the call at the
    // end.
    setting_ = true;
    if (entry_) {
        entry_->setText(text);
    } else if (combo_) {
        combo_->setCurrentText(text);
    } else if (label_) {
        label_->setText(text);
    } else {
        initial_ = text;
    }
    setting_ = false;
    notify();
}

void TextVar::on_change(std::function<void()> listener) {
    listener_ = std::move(listener);
}

void TextVar::notify() {
    if (listener_) listener_();
}

}  // namespace lumora
