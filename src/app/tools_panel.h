#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QPushButton;

namespace lumora {

class CompressController;
class FolderMemory;
class FolderPicker;
class TaskDesk;

// The Tools tab: source and target folders, the size limit, and the compression's own
// "Compress folder" and "Cancel" buttons, which stay in view below the page. It owns the
// controller that runs its compression on the window's desk.
class ToolsPanel : public QWidget {
    Q_OBJECT
  public:
    ToolsPanel(TaskDesk& desk, FolderMemory& memory, QWidget* parent = nullptr);
    // The controller goes before the controls it reads.
    ~ToolsPanel() override;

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
    std::unique_ptr<CompressController> controller_;
};

}  // namespace lumora
