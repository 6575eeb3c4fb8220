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

bool choose_copy_or_link(QDropEvent* event) {
    const Qt::DropAction proposed = event->proposedAction();
    if (proposed == Qt::CopyAction || proposed == Qt::LinkAction) {
        event->setDropAction(proposed);
        return true;
    }
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions() & action) {
            event->setDropAction(action);
            return true;
        }
    }
    return false;
}

FolderDrop::FolderDrop(QWidget* window, Take take) : QObject(window), take_(std::move(take)) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // Parts that take drops of their own (entries, the log) would otherwise keep a folder's
    // drag from the window; the filter sees it first and takes only folders.
    for (QWidget* part : window->findChildren<QWidget*>()) {
        if (part->acceptDrops()) part->installEventFilter(this);
    }
}

bool FolderDrop::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
        auto* drag = static_cast<QDropEvent*>(event);
        const auto folder = dropped_folder(drag->mimeData());
        if (folder) {
            if (choose_copy_or_link(drag)) {
                drag->accept();
                if (type == QEvent::Drop) take_(to_path(*folder));
            } else {
                drag->ignore();
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lumora
