#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <optional>

class QPushButton;
class QLabel;

namespace lumora {

class Dialogs;

// A button that opens a folder chooser (at the last folder chosen) and, beside it, the chosen
// folder's path, which breaks into lines at `wrap_width` pixels.
class FolderPicker : public QWidget {
    Q_OBJECT
  public:
    struct Look {
        QString button_text;
        QString chooser_title;
        int wrap_width;
        int gap;
        QString name;  // object names: name + "Button", name + "Text"
    };
    FolderPicker(const Look& look, Dialogs& dialogs, QWidget* parent = nullptr);

    const std::optional<std::filesystem::path>& folder() const { return folder_; }
    // Takes a folder as if it had been chosen.
    void set_folder(const std::filesystem::path& folder);

  Q_SIGNALS:
    void folder_chosen(const std::filesystem::path& folder);

  private:
    void choose();

    QString chooser_title_;
    Dialogs& dialogs_;
    QPushButton* button_;
    QLabel* path_;
    std::optional<std::filesystem::path> folder_;
};

}  // namespace lumora
