#include "app/folder_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <optional>

#include "app/path_text.h"

namespace lumora {
namespace {

// The one local folder the drag carries, if that is what it carries.
std::optional<QString> dropped_folder(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
    const QUrl url = data->urls().front();
    if (!url.isLocalFile()) return std::nullopt;
    const QString path = url.toLocalFile();
    if (!QFileInfo(path).isDir()) return std::nullopt;
    return path;
}

}  // namespace

FolderDrop::FolderDrop(QWidget* target, Take take) : QObject(target), take_(std::move(take)) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool FolderDrop::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDropEvent*>(event);
        if (dropped_folder(drag->mimeData())) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (const auto folder = dropped_folder(drop->mimeData())) {
            drop->acceptProposedAction();
            take_(to_path(*folder));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lumora
