#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>

class QComboBox;
class QPushButton;

namespace lumora {

class Dialogs;
class FolderMemory;
class FolderPicker;

// The Tools tab: source and target folders, the size limit, and the compression's own
// "Compress folder" and "Cancel" buttons, which stay in view below the page.
class ToolsPanel : public QWidget {
    Q_OBJECT
  public:
    ToolsPanel(Dialogs& dialogs, FolderMemory& memory, QWidget* parent = nullptr);

    const std::optional<std::filesystem::path>& source() const;
    const std::optional<std::filesystem::path>& target() const;
    QString size_label() const;
    std::string size_key() const;
    // A dropped folder becomes the source.
    void take_source(const std::filesystem::path& folder);
    void set_busy(bool busy);

  Q_SIGNALS:
    void compress_requested();
    void cancel_requested();

  private:
    QWidget* page_;
    FolderPicker* source_;
    FolderPicker* target_;
    QComboBox* size_;
    QPushButton* compress_;
    QPushButton* cancel_;
};

}  // namespace lumora
