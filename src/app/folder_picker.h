#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <optional>

class QLineEdit;
class QPushButton;

namespace lumora {

class Dialogs;
class ElidedLabel;
class FolderMemory;

// A button that opens a folder chooser (where the last chooser of the window left off) and,
// beside it, the chosen folder: a one-line path that keeps its end, or, for a folder the
// user may also type (one that need not exist yet), an entry.
class FolderPicker : public QWidget {
    Q_OBJECT
  public:
    struct Look {
        QString button_text;
        QString chooser_title;
        int gap;
        QString name;  // object names: name + "Button", and name + "Text" or name + "Entry"
        QString what;  // what the folder is for, as in "the source folder"
        bool typed = false;
    };
    FolderPicker(const Look& look, Dialogs& dialogs, FolderMemory& memory,
                 QWidget* parent = nullptr);

    // The chosen or typed folder; a typed text that is not a full path names none.
    const std::optional<std::filesystem::path>& folder() const { return folder_; }
    // Takes a folder as if it had been chosen.
    void set_folder(const std::filesystem::path& folder);

  Q_SIGNALS:
    void folder_chosen(const std::filesystem::path& folder);

  private:
    void choose();
    void take_typed_text();

    QString chooser_title_;
    Dialogs& dialogs_;
    FolderMemory& memory_;
    QPushButton* button_;
    ElidedLabel* path_ = nullptr;
    QLineEdit* entry_ = nullptr;
    std::optional<std::filesystem::path> folder_;
};

}  // namespace lumora
