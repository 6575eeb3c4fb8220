/*
 * Builds the card where the user picks a photo source, and keeps the visible controls, the count
 * line and the last Drive scan in step with that choice. A chosen folder goes from the picker to a
 * counter, whose answer comes back by signal and fills the count line. A Drive scan is only asked
 * for here, by signal; its result returns through apply_scan and is kept until the link changes.
 * Both sources share the one count line, so switching to Drive and taking in a scan each make the
 * counter forget its folder before they write there. Changes that can alter has_photos are
 * announced with photos_changed.
 */
#include "app/upload_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/accessible.h"
#include "app/elided_label.h"
#include "app/folder_picker.h"
#include "app/image_counter.h"
#include "app/make_button.h"
#include "app/path_text.h"
#include "core/upload/drive_import.h"

namespace lumora {
namespace {

// These keys are stored as the items' data and compared in using_drive, so the visible texts can
// be reworded without touching the logic.
const char* const SOURCE_LOCAL = "local";
const char* const SOURCE_DRIVE = "drive";

QString found_line(long long count) {
    return QStringLiteral("%1 image file(s) found").arg(count);
}

QString drive_found_line(const std::string& folder_name, long long count) {
    return QStringLiteral("Google Drive \"") + QString::fromStdString(folder_name) +
           QStringLiteral("\": %1 image file(s) found (including subfolders)").arg(count);
}

}  // namespace

UploadPanel::UploadPanel(Dialogs& dialogs, FolderMemory& memory, QWidget* parent)
    : QGroupBox(QStringLiteral("Photos"), parent),
      dialogs_(dialogs),
      counter_(new ImageCounter(this)) {
    setObjectName(QStringLiteral("photosCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 8);
    layout->setSpacing(6);

    // One row: the source, then what that source needs (a folder, or a Drive link to scan).
    auto* source_row = new QHBoxLayout();
    source_row->setSpacing(8);
    auto* source_label = new QLabel(QStringLiteral("Source"), this);
    source_row->addWidget(source_label);
    source_ = new QComboBox(this);
    // Assistive technology names a drop-down by its label (its name there is its value).
    source_label->setBuddy(source_);
    source_->setObjectName(QStringLiteral("sourceCombo"));
    source_->setEditable(false);
    source_->addItem(QStringLiteral("This PC"), QString::fromLatin1(SOURCE_LOCAL));
    source_->addItem(QStringLiteral("Google Drive"), QString::fromLatin1(SOURCE_DRIVE));
    // The width follows the 16-character minimum below rather than the item texts, and the fixed
    // policy then keeps the row from stretching it.
    source_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    source_->setMinimumContentsLength(16);
    source_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    describe(source_, QStringLiteral("Source"),
             QStringLiteral("Where the photos come from: a folder on this computer or a Google "
                            "Drive folder."));
    source_row->addWidget(source_);
    source_row->addSpacing(4);

    // Both panels sit in the same slot; the one of the chosen source shows.
    local_panel_ = new QFrame(this);
    local_panel_->setObjectName(QStringLiteral("localFolderPanel"));
    auto* local_layout = new QHBoxLayout(local_panel_);
    local_layout->setContentsMargins(0, 0, 0, 0);
    picker_ =
        new FolderPicker({QStringLiteral("Choose folder…"), QStringLiteral("Select photo folder"),
                          12, QStringLiteral("chooseFolder"), QStringLiteral("the photo folder")},
                         dialogs_, memory, local_panel_);
    local_layout->addWidget(picker_);
    source_row->addWidget(local_panel_, 1);

    drive_panel_ = new QFrame(this);
    drive_panel_->setObjectName(QStringLiteral("drivePanel"));
    auto* drive_row = new QHBoxLayout(drive_panel_);
    drive_row->setContentsMargins(0, 0, 0, 0);
    drive_row->setSpacing(8);
    drive_url_ = new QLineEdit(drive_panel_);
    drive_url_->setObjectName(QStringLiteral("driveUrlEntry"));
    describe(drive_url_, QStringLiteral("Google Drive folder URL"),
             QStringLiteral("The link of the shared Google Drive folder to upload from."));
    drive_row->addWidget(drive_url_, 1);
    scan_button_ =
        make_button({QStringLiteral("Scan Drive folder"),
                     QStringLiteral("scanDriveButton"),
                     {},
                     QStringLiteral("Lists the photos of the Google Drive folder at the link.")},
                    drive_panel_);
    scan_button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    drive_row->addWidget(scan_button_);
    source_row->addWidget(drive_panel_, 1);
    // The first item added, "This PC", is current from the start, and nothing calls sync_source
    // during construction. The Drive controls are therefore hidden by hand here and below, to
    // match that source.
    drive_panel_->hide();
    layout->addLayout(source_row);

    // Live event mode: the run goes on watching the folder until Cancel.
    keep_watching_ = new QCheckBox(QStringLiteral("Keep watching this folder"), this);
    keep_watching_->setObjectName(QStringLiteral("keepWatching"));
    keep_watching_->setToolTip(
        QStringLiteral("After the photos already there, upload each new photo that arrives in "
                       "the folder once it is completely written, until you press Cancel."));
    describe(keep_watching_, keep_watching_->text(), keep_watching_->toolTip());
    layout->addWidget(keep_watching_);
    drive_hint_ = new ElidedLabel(
        QStringLiteral("Share the Google Drive folder as Viewer with the system account, then "
                       "paste the folder URL."),
        this);
    drive_hint_->setObjectName(QStringLiteral("driveHint"));
    drive_hint_->setProperty("lumoraStyle", "muted");
    layout->addWidget(drive_hint_);
    drive_hint_->hide();

    file_count_ = new ElidedLabel(QString(), this);
    file_count_->setObjectName(QStringLiteral("fileCountLine"));
    file_count_->setProperty("lumoraStyle", "muted");
    layout->addWidget(file_count_);

    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so code
    // that changes the source must call sync_source itself, as take_folder does.
    connect(source_, &QComboBox::activated, this, [this] { sync_source(); });
    connect(picker_, &FolderPicker::folder_chosen, this,
            [this](const std::filesystem::path& folder) {
                // Set before the count starts, so that its answer finds the flag and writes the
                // log line. Counts begun by sync_source or recount leave the flag alone and so add
                // no log line of their own.
                log_next_count_ = true;
                count_folder();
                Q_EMIT photos_changed();
                Q_EMIT folder_chosen(folder);
            });
    connect(counter_, &ImageCounter::counted, this,
            [this](const std::filesystem::path& folder, const FolderPhotos& photos) {
                const std::optional<QString>& error = photos.error;
                const long long count = photos.count;
                file_count_->set_full_text(error ? *error : found_line(count));
                // The count line is refreshed for every answer, but the log gets one entry per
                // chosen folder: the flag is cleared on first use. A folder with 12 photos logs
                // "Selected folder: … (12 images)", an unreadable one gives the error in place of
                // the number.
                if (!log_next_count_) return;
                log_next_count_ = false;
                const QString what =
                    error ? QStringLiteral(" (cannot be read: ") + *error + QStringLiteral(")")
                          : QStringLiteral(" (%1 images)").arg(count);
                Q_EMIT log_message(QStringLiteral("Selected folder: ") + shown_path(folder) + what);
            });
    connect(drive_url_, &QLineEdit::textChanged, this, [this] {
        // The scan belongs to the link it was made for.
        if (!scanned_url_.isEmpty() && drive_url() != scanned_url_) clear_scan();
    });
    connect(scan_button_, &QPushButton::clicked, this, [this] { Q_EMIT scan_requested(); });
}

bool UploadPanel::using_drive() const {
    return source_->currentData().toString() == QLatin1String(SOURCE_DRIVE);
}

const std::optional<std::filesystem::path>& UploadPanel::folder() const {
    return picker_->folder();
}

QString UploadPanel::drive_url() const {
    return drive_url_->text().trimmed();
}

// The box keeps its tick while Drive is selected and merely hidden, so the source has to be asked
// too; going back to "This PC" brings the earlier choice back.
bool UploadPanel::keep_watching() const {
    return !using_drive() && keep_watching_->isChecked();
}

// The count is taken from the same list that is handed out, so the two agree. With no scan held,
// the name and list are empty and the count is 0.
DriveSelection UploadPanel::drive_selection() const {
    return {drive_folder_name_, drive_images_, static_cast<long long>(drive_images_.size())};
}

bool UploadPanel::has_photos() const {
    return using_drive() ? !drive_images_.empty() : folder().has_value();
}

void UploadPanel::take_folder(const std::filesystem::path& folder) {
    if (using_drive()) {
        // setCurrentIndex alone would leave the Drive controls showing, hence the sync_source
        // call. The source is switched before the picker gets the folder, so whatever the picker
        // sets off already sees this computer as the source.
        source_->setCurrentIndex(source_->findData(QString::fromLatin1(SOURCE_LOCAL)));
        sync_source();
    }
    picker_->set_folder(folder);
}

// Brings the card in line with the selected source. Going to Drive keeps the chosen folder, and
// going back counts it again, since its contents may have changed meanwhile; with no folder chosen
// the line is blank.
void UploadPanel::sync_source() {
    const bool drive = using_drive();
    local_panel_->setVisible(!drive);
    keep_watching_->setVisible(!drive);
    drive_panel_->setVisible(drive);
    drive_hint_->setVisible(drive);
    if (drive) {
        // A folder count still under way must not write over the Drive text, and its pending log
        // entry is dropped with it.
        counter_->forget();
        log_next_count_ = false;
        show_drive_count();
    } else if (folder()) {
        count_folder();
    } else {
        file_count_->set_full_text(QString());
    }
    Q_EMIT photos_changed();
}

void UploadPanel::recount() {
    if (!using_drive() && folder()) count_folder();
}

// Needs a chosen folder, because the optional is dereferenced unchecked; each caller makes sure of
// that first.
void UploadPanel::count_folder() {
    file_count_->set_full_text(QStringLiteral("Counting…"));
    counter_->count(*folder());
}

void UploadPanel::show_drive_count() {
    if (!drive_images_.empty()) {
        file_count_->set_full_text(
            drive_found_line(drive_folder_name_, static_cast<long long>(drive_images_.size())));
    } else {
        file_count_->set_full_text(
            QStringLiteral("Paste a Google Drive folder URL and scan it first."));
    }
}

// Replaces the previous scan as a whole. The url should be in the trimmed form drive_url gives,
// since later edits of the link are compared with it. A scan that found no photos is still
// remembered: the line then reports 0 files and has_photos is false for Drive.
void UploadPanel::apply_scan(const DriveScan& scan, const QString& url) {
    drive_folder_name_ = scan.folder_name;
    drive_images_ = scan.images;
    scanned_url_ = url;
    // The scan's line shows whichever source is selected.
    counter_->forget();
    log_next_count_ = false;
    file_count_->set_full_text(
        drive_found_line(drive_folder_name_, static_cast<long long>(drive_images_.size())));
    Q_EMIT photos_changed();
}

void UploadPanel::clear_scan() {
    // Read before the fields are cleared, so that listeners hear of a change only when a scan was
    // really dropped.
    const bool had_scan = !scanned_url_.isEmpty();
    drive_images_.clear();
    drive_folder_name_.clear();
    scanned_url_.clear();
    if (!had_scan) return;
    // With this computer selected the line belongs to the folder's count and is left as it is.
    if (using_drive()) show_drive_count();
    Q_EMIT photos_changed();
}

}  // namespace lumora
