/*
 * Shows the window's questions, messages and reports as modal Qt dialogs over one parent. Message
 * boxes and the report hold the caller until they are closed, while the event loop keeps running,
 * so timers and posted steps can still run meanwhile.
 */
#include "app/dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "app/folder_chooser.h"
#include "app/message_box.h"
#include "app/path_text.h"
#include "app/report_dialog.h"

namespace lumora {

void QtDialogs::information(const QString& title, const QString& text) {
    make_message_box(parent_, QMessageBox::Information, title, text)->exec();
}

void QtDialogs::warning(const QString& title, const QString& text) {
    make_message_box(parent_, QMessageBox::Warning, title, text)->exec();
}

void QtDialogs::error(const QString& title, const QString& text) {
    make_message_box(parent_, QMessageBox::Critical, title, text)->exec();
}

namespace {

// Escape answers No in both (the box's one No button is its escape button).
bool ask(QWidget* parent, const QString& title, const QString& text,
         QMessageBox::StandardButton default_button) {
    // Anything but an explicit Yes counts as No; the default button only decides what Enter picks.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 default_button) == QMessageBox::Yes;
}

}  // namespace

bool QtDialogs::ask_yes_no(const QString& title, const QString& text) {
    return ask(parent_, title, text, QMessageBox::Yes);
}

bool QtDialogs::ask_yes_no_default_no(const QString& title, const QString& text) {
    return ask(parent_, title, text, QMessageBox::No);
}

std::optional<QString> QtDialogs::choose_folder(const QString& title, const QString& start_folder,
                                                bool may_be_new) {
    return run_folder_chooser(*make_folder_chooser(parent_, title, start_folder, may_be_new));
}

ReportAnswer QtDialogs::report(const RunReport& report) {
    ReportDialog dialog(report, parent_, this);
    // Stays as constructed when the dialog is closed without a retry or rename request. The slots
    // write to it by reference, which works because exec() returns before this function does.
    ReportAnswer answer;
    QObject::connect(&dialog, &ReportDialog::retry_requested,
                     [&answer](const std::vector<std::filesystem::path>& files) {
                         // The second value tells the two requests apart: false for a plain retry,
                         // true for a rename.
                         answer = ReportAnswer{files, false};
                     });
    QObject::connect(&dialog, &ReportDialog::rename_requested,
                     [&answer](const std::vector<std::filesystem::path>& files) {
                         answer = ReportAnswer{files, true};
                     });
    dialog.exec();
    return answer;
}

bool QtDialogs::open_folder(const std::filesystem::path& folder) {
    // Building the URL from a local path escapes characters such as # in a folder name, which
    // would otherwise be read as part of the URL's syntax.
    return QDesktopServices::openUrl(
        QUrl::fromLocalFile(QDir::fromNativeSeparators(shown_path(folder))));
}

}  // namespace lumora
