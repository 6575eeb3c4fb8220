// The folder chooser opens beside the last folder, and choosing at once picks that folder again;
// the Tools target's chooser takes a folder that is not there yet; the source's does not.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <filesystem>
#include <optional>

#include "app/folder_chooser.h"
#include "support/temp_folder.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// Qt's chooser opens in the parent of the last folder with it selected, and choosing at once (the
// user's Enter) picks that folder again. Windows' own chooser (the folders-only one there) shows
// no folder as selected: it opens in the last folder itself, whose choosing at once picks it
// again too; never the parent, which holds every card.
TEST(FolderChooser, OpensBesideTheLastFolderAndChoosingAtOncePicksItAgain) {
    testing::test_application();
    testing::TempFolder cards("lumora-chooser-cards");
    fs::create_directories(cards / "card1");
    fs::create_directories(cards / "card2");
    const QString card1 = canonical(qpath(cards / "card1"));
    const bool windows_own = QGuiApplication::platformName() == QStringLiteral("windows");
    for (const bool may_be_new : {false, true}) {
        SCOPED_TRACE(may_be_new ? "may be new" : "folders only");
        const auto chooser = make_folder_chooser(nullptr, QStringLiteral("Select photo folder"),
                                                 qpath(cards / "card1"), may_be_new);
        EXPECT_EQ(chooser->fileMode(), may_be_new ? QFileDialog::AnyFile : QFileDialog::Directory);
        if (windows_own && !may_be_new) {
            EXPECT_EQ(canonical(chooser->directory().absolutePath()), card1);
            continue;
        }
        EXPECT_EQ(canonical(chooser->directory().absolutePath()), canonical(qpath(cards.path())));
        ASSERT_EQ(chooser->selectedFiles().size(), 1);
        EXPECT_EQ(QFileInfo(chooser->selectedFiles().front()).fileName(), QStringLiteral("card1"));
        if (may_be_new) continue;  // Enter on a folder's name there opens it, to name one inside

        QTimer::singleShot(0, chooser.get(),
                           [&chooser] { QMetaObject::invokeMethod(chooser.get(), "accept"); });
        const std::optional<QString> chosen = run_folder_chooser(*chooser);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(canonical(*chosen), card1);
    }
}

TEST(FolderChooser, OnlyTheTargetsChooserTakesANewFolder) {
    testing::WindowHarness window;
    testing::TempFolder source("lumora-chooser-source");
    window.dialogs.folders = {QString(qpath(source.path())), QString(qpath(source / "new"))};
    window.find<QTabWidget>("notebook")->setCurrentIndex(1);
    window.button("compressSourceButton")->click();
    window.button("compressTargetButton")->click();
    EXPECT_EQ(window.dialogs.new_folder_choosers,
              QStringList{QStringLiteral("Select target folder")});
    EXPECT_EQ(window.entry("compressTargetEntry")->text(), qpath(source / "new"));
}

}  // namespace
}  // namespace lumora
