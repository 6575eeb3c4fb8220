#include "app/folder_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>

namespace lumora {
namespace {

// Windows' own chooser (the native one Qt opens there) shows no folder as selected: opened in
// the parent it would choose the parent at once.
bool shows_folder_selected(const QFileDialog& chooser) {
    return chooser.testOption(QFileDialog::DontUseNativeDialog) ||
           QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs) ||
           QGuiApplication::platformName() != QStringLiteral("windows");
}

}  // namespace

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
        if (shows_folder_selected(*chooser)) {
            chooser->setDirectory(last.absolutePath());
            chooser->selectFile(last.fileName());
        } else {
            // Choosing at once must pick the last folder again, never its parent (which holds
            // every card).
            chooser->setDirectory(last.absoluteFilePath());
        }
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
