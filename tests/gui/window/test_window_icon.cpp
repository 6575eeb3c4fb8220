// The window icon: the PNG files in their order, broken or missing files skipped, the ICO
// file only on Windows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QWidget>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/window_icon.h"
#include "core/startup/paths.h"
#include "support/temp_folder.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Writes a real PNG of the given size, or bytes that no decoder takes.
void make_icon_file(const fs::path& file, int size, bool broken) {
    if (broken) {
        // Text under a .png name gives a file that exists but does not decode, so the lookup still
        // returns its path and the load has to fail.
        testing::write_file(file, "this is not a picture");
        return;
    }
    // QImage leaves new pixels uninitialized, so the fill below is needed for defined content.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor("#0f766e"));
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

// One row of the table. Files are written by walking `present`, so a name in `broken` takes effect
// only if it is in `present` too.
struct IconCase {
    const char* name;
    std::set<std::string> present;
    std::set<std::string> broken;
    std::string expected;  // "" = the toolkit's default icon
};

TEST(WindowIcon, TakesTheFirstPngThatLoads) {
    // Qt needs a QApplication before any QWidget is constructed.
    testing::test_application();
    const std::vector<IconCase> cases = {
        {"all present",
         {"app-icon-64.png", "app-icon-32.png", "app-icon.png"},
         {},
         "app-icon-64.png"},
        {"64 missing", {"app-icon-32.png", "app-icon.png"}, {}, "app-icon-32.png"},
        {"only the large one", {"app-icon.png"}, {}, "app-icon.png"},
        {"64 broken",
         {"app-icon-64.png", "app-icon-32.png"},
         {"app-icon-64.png"},
         "app-icon-32.png"},
        {"every PNG broken",
         {"app-icon-64.png", "app-icon-32.png", "app-icon.png"},
         {"app-icon-64.png", "app-icon-32.png", "app-icon.png"},
         ""},
        {"no files", {}, {}, ""},
        // The ICO file serves Windows only.
        {"only the ICO",
         {"app-icon.ico"},
         {},
         current_os() == OsKind::Windows ? "app-icon.ico" : ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder("lumora-icons");
        std::vector<std::string> asked;
        for (const auto& name : c.present) {
            // Only app-icon-32.png is drawn at 32 pixels; the other names, app-icon.ico included,
            // get 64x64 PNG data.
            make_icon_file(folder / name, name == "app-icon-32.png" ? 32 : 64,
                           c.broken.count(name) > 0);
        }
        // A missing file yields nullopt, a broken one a real path, so the two kinds of skip are
        // exercised separately. Each request is recorded before the answer, misses included.
        const AssetLookup lookup = [&](const std::string& name) -> std::optional<fs::path> {
            asked.push_back(name);
            if (!c.present.count(name)) return std::nullopt;
            return folder / name;
        };
        // The application icon is global and outlives an iteration. Without this reset, an icon
        // set by "all present" would still be there when "no files" expects none.
        QApplication::setWindowIcon(QIcon());
        QWidget root;
        const auto used = apply_window_icon(&root, lookup);
        if (c.expected.empty()) {
            EXPECT_FALSE(used.has_value());
            EXPECT_TRUE(QApplication::windowIcon().isNull());
        } else {
            // Fatal, because the next line dereferences `used`.
            ASSERT_TRUE(used.has_value());
            EXPECT_EQ(used->filename().string(), c.expected);
            EXPECT_FALSE(root.windowIcon().isNull());
            // Windows opened later, dialogs included, get it too.
            EXPECT_FALSE(QApplication::windowIcon().isNull());
            // This widget is given no icon of its own, so a non-null one can only come from the
            // application.
            QWidget later;
            EXPECT_FALSE(later.windowIcon().isNull());
        }
        // The search goes in order and stops at the first success.
        const std::vector<std::string> order = {"app-icon-64.png", "app-icon-32.png",
                                                "app-icon.png"};
        // Both bounds are needed: `asked` is shorter than `order` when the search ends early, and
        // longer if names beyond the three PNGs are requested.
        for (size_t i = 0; i < asked.size() && i < order.size(); ++i) EXPECT_EQ(asked[i], order[i]);
    }
}

TEST(WindowIcon, TheShippedAssetsLoad) {
    testing::test_application();
    QWidget root;
    const auto used = apply_window_icon(&root);
    ASSERT_TRUE(used.has_value());
    EXPECT_EQ(used->filename().string(), "app-icon-64.png");
    // An image that fails to load has size 0x0, so comparing sizes also proves that the file
    // decodes.
    EXPECT_EQ(QImage(QString::fromStdString(used->string())).size(), QSize(64, 64));
    // The call above settled on the 64-pixel file, so the other two PNGs are loaded directly here.
    for (const auto& [name, size] :
         std::map<std::string, int>{{"app-icon-32.png", 32}, {"app-icon.png", 256}}) {
        const auto file = get_asset_path({"assets", name});
        ASSERT_TRUE(file.has_value()) << name;
        EXPECT_EQ(QImage(QString::fromStdString(file->string())).size(), QSize(size, size));
    }
    // Only the presence of the ICO is checked, on every platform.
    EXPECT_TRUE(get_asset_path({"assets", "app-icon.ico"}).has_value());
}

}  // namespace
}  // namespace lumora
