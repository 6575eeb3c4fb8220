#include "app/folder_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <optional>

#include "app/path_text.h"
#include "core/photo/image_files.h"

namespace lumora {
namespace {

// What a drag carries for the window: a folder to take, or why it is refused.
struct DroppedFolder {
    std::optional<QString> folder;
    QString refusal;
};

DroppedFolder dropped_folder(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().isEmpty()) {
        return {std::nullopt, QStringLiteral("Only a folder or photos can be dropped here.")};
    }
    const QList<QUrl> urls = data->urls();
    std::optional<QString> photos_folder;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            return {std::nullopt, QStringLiteral("Only folders and photos on this computer can be "
                                                 "dropped here.")};
        }
        const QFileInfo file(url.toLocalFile());
        if (file.isDir()) {
            if (urls.size() == 1) return {file.absoluteFilePath(), {}};
            return {std::nullopt, QStringLiteral("Drop one folder at a time.")};
        }
        if (!file.isFile() || !is_image_file_name(to_path(file.fileName()))) {
            return {std::nullopt, QStringLiteral("Not a photo: ") + file.fileName() +
                                      QStringLiteral(". Drop a folder or photos.")};
        }
        const QString folder = file.absolutePath();
        if (photos_folder && *photos_folder != folder) {
            return {std::nullopt, QStringLiteral("The photos come from more than one folder; drop "
                                                 "the photos of one folder, or the folder.")};
        }
        photos_folder = folder;
    }
    return {photos_folder, {}};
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

FolderDrop::FolderDrop(QWidget* window, Take take, Refuse refuse)
    : QObject(window), take_(std::move(take)), refuse_(std::move(refuse)) {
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
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return QObject::eventFilter(watched, event);
    }
    auto* drag = static_cast<QDropEvent*>(event);
    // Text and web links stay with the parts that take them (a Drive link goes to its entry).
    const QMimeData* data = drag->mimeData();
    const QList<QUrl> urls = data ? data->urls() : QList<QUrl>();
    if (std::none_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) {
        return QObject::eventFilter(watched, event);
    }
    // Files are let in, so that a drop that cannot be taken can say why.
    if (!choose_copy_or_link(drag)) {
        drag->ignore();
        return true;
    }
    drag->accept();
    if (type != QEvent::Drop) return true;
    const DroppedFolder dropped = dropped_folder(data);
    if (dropped.folder) {
        take_(to_path(*dropped.folder));
    } else if (refuse_) {
        refuse_(dropped.refusal);
    }
    return true;
}

}  // namespace lumora
