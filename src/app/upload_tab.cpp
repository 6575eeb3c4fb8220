/*
 * Lays out the Upload page and wires its parts together: the assignment form and photo card go
 * into a scrolling area, the run's buttons and the speed limit into a row beneath it. The controls
 * are gathered in one struct and handed to a controller, which is created last because it drives
 * them all. After construction the tab only passes calls on, to the form, the photo card or the
 * controller.
 */
#include "app/upload_tab.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/assignment_form.h"
#include "app/make_button.h"
#include "app/page_scroller.h"
#include "app/speed_limit_control.h"
#include "app/task_desk.h"
#include "app/upload_controller.h"
#include "app/upload_panel.h"

namespace lumora {

UploadTab::UploadTab(const AppServices& services, TaskDesk& desk, FolderMemory& folders,
                     QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("uploadPage"));
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    form_ = new AssignmentForm(services_.settings, services_.prefs_file, desk.dialogs(), content);
    layout->addWidget(form_);
    layout->addSpacing(6);
    photos_ = new UploadPanel(desk.dialogs(), folders, content);
    layout->addWidget(photos_);
    layout->addStretch(1);

    // The run's buttons stay below the scrolling part, always in view.
    QHBoxLayout* buttons = place_page_above_buttons(content, this, QMargins(4, 6, 4, 2));
    // The members not named here stay null until they are filled in below; all must be set before
    // the struct is passed to the controller.
    UploadControls controls{form_, photos_};
    controls.start = make_button(
        {QStringLiteral("Start upload"),
         QStringLiteral("startUploadButton"),
         {},
         QStringLiteral("Asks to confirm, then uploads the photos of the chosen source.")},
        this);
    controls.start->setProperty("lumoraStyle", "accent");
    controls.start->setEnabled(false);
    buttons->addWidget(controls.start);
    // Wide enough for "Resume" too, so that Cancel stays in place when the label changes.
    controls.pause = make_button(
        {QStringLiteral("Resume"), QStringLiteral("pauseButton"),
         QStringLiteral("Pause or resume upload"),
         QStringLiteral("Holds the running upload: the photos under way finish and no new one "
                        "starts until Resume.")},
        this);
    controls.pause->setEnabled(false);
    // Measured while the label still reads "Resume"; setting "Pause" first would take that word's
    // width instead.
    controls.pause->setMinimumWidth(controls.pause->sizeHint().width());
    controls.pause->setText(QStringLiteral("Pause"));
    buttons->addWidget(controls.pause);
    controls.cancel = make_button(
        {QStringLiteral("Cancel"), QStringLiteral("cancelButton"), QStringLiteral("Cancel upload"),
         QStringLiteral("Stops the running upload or Drive scan.")},
        this);
    controls.cancel->setEnabled(false);
    buttons->addWidget(controls.cancel);
    buttons->addStretch(1);
    // Beside the run's buttons: it stays open while a run goes on.
    controls.speed = new SpeedLimitControl(folders, services_.settings.upload_speed_limit_mb, this);
    buttons->addWidget(controls.speed);

    // The controller keeps a reference to the services, so it gets the tab's own copy and not the
    // constructor's argument, which may not live as long.
    controller_ = std::make_unique<UploadController>(services_, desk, controls);
}

// Defined here because destroying the unique_ptr needs the complete controller type, which the
// header only declares. Members are destroyed before the base QWidget deletes its children, so the
// controls are still there while the controller goes.
UploadTab::~UploadTab() = default;

void UploadTab::start() {
    // The saved assignment is read back whether or not a connection check is wanted.
    form_->load_prefs();
    if (services_.check_connection) controller_->check_connection();
}

void UploadTab::take_folder(const std::filesystem::path& folder) {
    photos_->take_folder(folder);
}

}  // namespace lumora
