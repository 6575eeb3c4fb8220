#include "app/window_icon.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include "core/startup/paths.h"

namespace lumora {
namespace {

std::optional<std::filesystem::path> default_lookup(const std::string& name) {
    return get_asset_path({"assets", name});
}

// Loads the picture and makes it the icon of this window and of every later one.
bool apply_icon_file(QWidget* root, const std::filesystem::path& file) {
    QPixmap picture;
    if (!picture.load(QString::fromStdString(file.string()))) return false;
    const QIcon icon(picture);
    if (icon.isNull()) return false;
    QApplication::setWindowIcon(icon);
    if (root) root->setWindowIcon(icon);  // the window keeps the picture
    return true;
}

}  // namespace

std::optional<std::filesystem::path> apply_window_icon(QWidget* root, const AssetLookup& lookup) {
    const AssetLookup find = lookup ? lookup : AssetLookup(default_lookup);
    for (const char* name : {"app-icon-64.png", "app-icon-32.png", "app-icon.png"}) {
        const auto file = find(name);
        if (file && apply_icon_file(root, *file)) return file;
    }
    // Only Windows takes the ICO file; elsewhere the toolkit's default icon stays.
    if (current_os() == OsKind::Windows) {
        const auto ico = find("app-icon.ico");
        if (ico && apply_icon_file(root, *ico)) return ico;
    }
    return std::nullopt;
}

}  // namespace lumora
