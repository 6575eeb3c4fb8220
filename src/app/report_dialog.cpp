/*
 * Turns a run's report into a dialog, laid out from top to bottom: an icon beside the summary, one
 * list for each group of photos that has entries, and a row of buttons chosen by what the report
 * offers. The retry and rename buttons upload nothing themselves: they emit a signal with the
 * files and close the dialog, which leaves the work to whoever is connected. The log folder button
 * goes through the given Dialogs instead and leaves the report open. Sizing comes last because it
 * measures the finished layout.
 */
#include "app/report_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/make_button.h"
#include "app/path_text.h"

namespace lumora {

ReportDialog::ReportDialog(const RunReport& report, QWidget* parent, Dialogs* dialogs)
    : QDialog(parent) {
    setObjectName(QStringLiteral("reportDialog"));
    setWindowTitle(report.title);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    auto* icon = new QLabel(this);
    const QStyle::StandardPixmap picture =
        report.problem ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
    const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(picture, nullptr, this).pixmap(icon_size, icon_size));
    icon->setObjectName(report.problem ? QStringLiteral("reportWarningIcon")
                                       : QStringLiteral("reportInformationIcon"));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* summary = new QLabel(report.summary, this);
    summary->setObjectName(QStringLiteral("reportSummary"));
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary->setWordWrap(true);
    top->addWidget(summary, 1);
    layout->addLayout(top);

    // A heading and its own list that scrolls, for each kind of photo that was not sent.
    const auto add_list = [this, layout](const QString& heading, const QString& name,
                                         const QStringList& lines) {
        // An empty group adds neither heading nor list, so a report without failures shows no
        // "Failed photos (0)".
        if (lines.isEmpty()) return;
        auto* label = new QLabel(heading.arg(lines.size()), this);
        label->setObjectName(name + QStringLiteral("Heading"));
        label->setWordWrap(true);
        layout->addWidget(label);
        auto* list = new QListWidget(this);
        list->setObjectName(name);
        list->addItems(lines);
        list->setWordWrap(true);
        // The lists share the spare height equally, while the summary, headings and buttons take
        // no stretch.
        layout->addWidget(list, 1);
    };
    add_list(QStringLiteral("Failed photos (%1)"), QStringLiteral("reportFailures"),
             report.failures);
    add_list(QStringLiteral("Not sent — the event holds a different photo of the same name (%1). "
                            "\"Upload under a new name\" sends each as NAME-2 and keeps both."),
             QStringLiteral("reportSameNames"), report.same_names);
    add_list(QStringLiteral("Not sent — an earlier photo of this run has the same name (%1). "
                            "\"Upload under a new name\" sends each as NAME-2 and keeps both."),
             QStringLiteral("reportSameInRun"), report.same_in_run);
    add_list(QStringLiteral("Sent under a new name (%1)"), QStringLiteral("reportRenamed"),
             report.renamed);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    if (report.offer_retry()) {
        QPushButton* retry = make_button(
            {QStringLiteral("Retry failed photos"),
             QStringLiteral("retryFailedButton"),
             {},
             QStringLiteral("Uploads the failed photos again, with the same assignment.")},
            buttons);
        // A button with ActionRole makes the box emit neither accepted nor rejected, so the
        // handler below has to close the dialog itself.
        buttons->addButton(retry, QDialogButtonBox::ActionRole);
        // The files are copied into the handler, because the report is only a reference and may be
        // gone by the time the button is pressed.
        connect(retry, &QPushButton::clicked, this, [this, files = report.failed_files] {
            Q_EMIT retry_requested(files);
            accept();
        });
    }
    if (report.offer_rename()) {
        const QString what = QStringLiteral(
            "Sends the photos whose name the event already holds for another photo as "
            "NAME-2.jpg (-3, …), so that both are kept.");
        QPushButton* rename = make_button({QStringLiteral("Upload under a new name"),
                                           QStringLiteral("renameTakenButton"),
                                           {},
                                           what},
                                          buttons);
        rename->setToolTip(what);
        buttons->addButton(rename, QDialogButtonBox::ActionRole);
        connect(rename, &QPushButton::clicked, this, [this, files = report.renamable_files] {
            Q_EMIT rename_requested(files);
            accept();
        });
    }
    // The handler keeps the bare dialogs pointer, so that object must live as long as this dialog;
    // without one the button is left out.
    if (report.offer_log_folder() && dialogs != nullptr) {
        QPushButton* open =
            make_button({QStringLiteral("Open log folder"),
                         QStringLiteral("openLogFolderButton"),
                         {},
                         QStringLiteral("Shows the folder of this run's log in the file manager.")},
                        buttons);
        buttons->addButton(open, QDialogButtonBox::ActionRole);
        // Said in the report when nothing could show the folder, which it names for the user to
        // find by hand.
        auto* note = new QLabel(this);
        note->setObjectName(QStringLiteral("logFolderNote"));
        note->setWordWrap(true);
        note->setTextInteractionFlags(Qt::TextSelectableByMouse);
        note->hide();
        // Added before the button row, so it appears above it; while hidden it takes no room in
        // the layout.
        layout->addWidget(note);
        // The report stays open: the folder is only looked at.
        connect(open, &QPushButton::clicked, this, [dialogs, note, folder = report.log_folder] {
            if (dialogs->open_folder(folder)) return;
            note->setText(QStringLiteral("The log folder could not be opened here (no "
                                         "file manager answered). It is: ") +
                          shown_path(folder));
            note->show();
        });
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    fit_to_screen();
}

void ReportDialog::fit_to_screen() {
    // The parent's screen decides, so with several monitors the limits fit the one the parent is
    // on.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Room for the title bar and the window frame, which the dialog's own size leaves out.
    const int max_height = std::max(200, room.height() - 80);
    // The limit also holds when the user drags the size grip; 768 pixels of room give 688.
    setMaximumHeight(max_height);
    const QSize wanted = sizeHint();
    // The width stays between 480 and two thirds of the room: 1920 pixels allow up to 1280. With
    // 600, two thirds would be 400, below the lower bound, which std::clamp does not permit, so
    // the inner max lifts the upper bound to 480.
    resize(std::clamp(wanted.width(), 480, std::max(480, room.width() * 2 / 3)),
           std::min(wanted.height(), max_height));
}

}  // namespace lumora
