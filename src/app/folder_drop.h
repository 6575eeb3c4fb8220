#pragma once

#include <QObject>
#include <filesystem>
#include <functional>

class QWidget;

namespace lumora {

// Lets a widget take a folder dragged onto it from the file manager; files are refused.
class FolderDrop : public QObject {
  public:
    using Take = std::function<void(const std::filesystem::path& folder)>;
    FolderDrop(QWidget* target, Take take);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Take take_;
};

}  // namespace lumora
