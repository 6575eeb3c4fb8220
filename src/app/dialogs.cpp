#include "app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "app/report_dialog.h"

namespace lumora {

void QtDialogs::information(const QString& title, const QString& text) {
    QMessageBox::information(parent_, title, text);
}

void QtDialogs::warning(const QString& title, const QString& text) {
    QMessageBox::warning(parent_, title, text);
}

void QtDialogs::error(const QString& title, const QString& text) {
    QMessageBox::critical(parent_, title, text);
}

bool QtDialogs::ask_yes_no(const QString& title, const QString& text) {
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::choose_folder(const QString& title, const QString& start_folder) {
    const QString folder = QFileDialog::getExistingDirectory(parent_, title, start_folder);
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

std::vector<std::filesystem::path> QtDialogs::report(const RunReport& report) {
    ReportDialog dialog(report, parent_);
    std::vector<std::filesystem::path> retry;
    QObject::connect(&dialog, &ReportDialog::retry_requested,
                     [&retry](const std::vector<std::filesystem::path>& files) { retry = files; });
    dialog.exec();
    return retry;
}

}  // namespace lumora
