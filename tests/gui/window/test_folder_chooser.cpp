// The folder chooser opens beside the last folder (in its parent, with it selected); the Tools
// target's chooser takes a folder that is not there yet; the source's does not.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <filesystem>

#include "app/folder_chooser.h"
#include "support/temp_folder.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

TEST(FolderChooser, OpensInTheParentOfTheLastFolderWithItSelected) {
    testing::test_application();
    testing::TempFolder cards("lumora-chooser-cards");
    fs::create_directories(cards / "card1");
    fs::create_directories(cards / "card2");
    for (const bool may_be_new : {false, true}) {
        const auto chooser = make_folder_chooser(nullptr, QStringLiteral("Select photo folder"),
                                                 qpath(cards / "card1"), may_be_new);
        EXPECT_EQ(QFileInfo(chooser->directory().absolutePath()).canonicalFilePath(),
                  QFileInfo(qpath(cards.path())).canonicalFilePath());
        ASSERT_EQ(chooser->selectedFiles().size(), 1);
        EXPECT_EQ(QFileInfo(chooser->selectedFiles().front()).fileName(), QStringLiteral("card1"));
        EXPECT_EQ(chooser->fileMode(), may_be_new ? QFileDialog::AnyFile : QFileDialog::Directory);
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
