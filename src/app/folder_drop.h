#pragma once

#include <QObject>
#include <filesystem>
#include <functional>

#include <QString>

class QDropEvent;
class QWidget;

namespace lumora {

// Lets a window take a folder dragged onto any part of it from the file manager, or photos of one
// folder (that folder is then taken, so that the run offers all its photos); anything else is
// refused, and `refuse` is told why. The drop is taken only as a copy or a link, never as a move:
// after a move the file manager may delete the source.
class FolderDrop : public QObject {
  public:
    using Take = std::function<void(const std::filesystem::path& folder)>;
    using Refuse = std::function<void(const QString& why)>;
    FolderDrop(QWidget* window, Take take, Refuse refuse = {});

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Take take_;
    Refuse refuse_;
};

// Sets the event's action to a copy or, failing that, a link, when the source allows one;
// answers whether it could. The proposed action is kept when it is one of the two.
bool choose_copy_or_link(QDropEvent* event);

}  // namespace lumora
