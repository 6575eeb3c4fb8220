// The busy state, the three action buttons and the rule that enables "Start upload".
#include <QPushButton>

#include "app/photographer_app.h"

namespace lumora {

bool PhotographerDesktopApp::is_busy() const {
    return busy_;
}

void PhotographerDesktopApp::set_busy(bool busy) {
    busy_ = busy;
    upload_btn->setEnabled(!busy && can_start_upload());
    compress_btn->setEnabled(!busy);
    cancel_btn->setEnabled(busy);
}

bool PhotographerDesktopApp::using_drive() const {
    return upload_source_var.get() == QStringLiteral("Google Drive");
}

bool PhotographerDesktopApp::can_start_upload() const {
    if (!validation) return false;
    if (using_drive()) return !drive_images.empty();
    return folder_path.has_value();
}

void PhotographerDesktopApp::refresh_upload_button() {
    if (is_busy()) return;
    upload_btn->setEnabled(can_start_upload());
}

}  // namespace lumora
