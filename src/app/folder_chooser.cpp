#include "app/folder_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace lumora {

std::unique_ptr<QFileDialog> make_folder_chooser(QWidget* parent, const QString& title,
                                                 const QString& last_folder, bool may_be_new) {
    auto chooser = std::make_unique<QFileDialog>(parent, title);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    if (may_be_new) {
        // A folders-only chooser refuses a name that is not there yet; this one lists folders
        // and takes any name.
        chooser->setFileMode(QFileDialog::AnyFile);
        chooser->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
        chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
        chooser->setOption(QFileDialog::DontUseNativeDialog);
    } else {
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setOption(QFileDialog::ShowDirsOnly);
    }
    if (!last_folder.isEmpty()) {
        const QFileInfo last(QDir::cleanPath(last_folder));
        chooser->setDirectory(last.absolutePath());
        chooser->selectFile(last.fileName());
    }
    return chooser;
}

std::optional<QString> run_folder_chooser(QFileDialog& chooser) {
    if (chooser.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = chooser.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return chosen.front();
}

}  // namespace lumora
