#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace lumora {

// Every modal dialog the window opens goes through this seam, so tests can answer them.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void information(const QString& title, const QString& text) = 0;
    virtual void warning(const QString& title, const QString& text) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    // The chosen folder, or absent when the chooser was closed without one.
    virtual std::optional<QString> choose_folder(const QString& title) = 0;
};

// The real modal dialogs, parented to the window.
class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}
    void information(const QString& title, const QString& text) override;
    void warning(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    std::optional<QString> choose_folder(const QString& title) override;

  private:
    QWidget* parent_;
};

}  // namespace lumora
