#pragma once

#include <QGroupBox>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/upload/drive_import.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;

namespace lumora {

// A scanned Google Drive folder: its name, and its photos as the service listed them (handed to
// the import as they are).
struct DriveSelection {
    std::string folder_name;
    std::vector<DriveRecord> records;
    long long count = 0;
};

class Dialogs;
class ElidedLabel;
class FolderMemory;
class FolderPicker;
class ImageCounter;

// The "Photos" card: where the photos come from (a folder on this computer, or a scanned Google
// Drive folder) and how many there are.
class UploadPanel : public QGroupBox {
    Q_OBJECT
  public:
    UploadPanel(Dialogs& dialogs, FolderMemory& memory, QWidget* parent = nullptr);

    bool using_drive() const;
    const std::optional<std::filesystem::path>& folder() const;
    // The last completed scan of the link now in the entry.
    DriveSelection drive_selection() const;
    QString drive_url() const;  // trimmed
    // The photos the selected source offers are there (the count plays no part).
    bool has_photos() const;
    // "Keep watching this folder" is ticked and this computer is the source.
    bool keep_watching() const;

    // A folder dropped or chosen: "This PC" becomes the source.
    void take_folder(const std::filesystem::path& folder);
    // A completed scan of `url`.
    void apply_scan(const DriveScan& scan, const QString& url);
    // Forgets the last scan, so its photos cannot be imported under another link.
    void clear_scan();
    // Counts the chosen folder again (a watched folder's photos arrive while it is watched).
    void recount();

  Q_SIGNALS:
    void photos_changed();
    void folder_chosen(const std::filesystem::path& folder);
    void scan_requested();
    void log_message(const QString& text);

  private:
    void sync_source();
    void show_drive_count();
    void count_folder();

    Dialogs& dialogs_;
    QComboBox* source_;
    QFrame* local_panel_;
    FolderPicker* picker_;
    QCheckBox* keep_watching_;
    QFrame* drive_panel_;
    ElidedLabel* drive_hint_;
    QLineEdit* drive_url_;
    QPushButton* scan_button_;
    ElidedLabel* file_count_;
    ImageCounter* counter_;

    std::vector<DriveRecord> drive_images_;
    std::string drive_folder_name_;
    QString scanned_url_;
    bool log_next_count_ = false;
};

}  // namespace lumora
