#include "app/folder_picker.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "app/accessible.h"
#include "app/dialogs.h"
#include "app/elided_label.h"
#include "app/folder_memory.h"
#include "app/make_button.h"
#include "app/path_text.h"

namespace lumora {
namespace {

const char* const NO_FOLDER = "No folder selected";

}  // namespace

FolderPicker::FolderPicker(const Look& look, Dialogs& dialogs, FolderMemory& memory,
                           QWidget* parent)
    : QWidget(parent), chooser_title_(look.chooser_title), dialogs_(dialogs), memory_(memory) {
    setObjectName(look.name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(look.gap);
    button_ = make_button(
        {look.button_text, look.name + QStringLiteral("Button"),
         QStringLiteral("Choose ") + look.what,
         QStringLiteral("Opens a folder chooser for ") + look.what + QStringLiteral(".")},
        this);
    button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(button_);
    if (look.typed) {
        entry_ = new QLineEdit(this);
        entry_->setObjectName(look.name + QStringLiteral("Entry"));
        entry_->setPlaceholderText(QString::fromUtf8(NO_FOLDER));
        describe(entry_, look.what.left(1).toUpper() + look.what.mid(1),
                 QStringLiteral("The full path of ") + look.what +
                     QStringLiteral("; a folder that does not exist yet is created when the "
                                    "work starts."));
        row->addWidget(entry_, 1);
        connect(entry_, &QLineEdit::textEdited, this, [this] { take_typed_text(); });
    } else {
        // A long path loses its start rather than widening the window or taking lines: the
        // folder's own name and its parents are what tell folders apart.
        path_ = new ElidedLabel(QString::fromUtf8(NO_FOLDER), this);
        path_->setObjectName(look.name + QStringLiteral("Text"));
        path_->set_elide_mode(Qt::ElideLeft);
        row->addWidget(path_, 1);
    }
    connect(button_, &QPushButton::clicked, this, [this] { choose(); });
}

void FolderPicker::choose() {
    // A folder that may be typed may also be new: it is made when the work starts.
    const auto chosen =
        dialogs_.choose_folder(chooser_title_, memory_.start_folder(), entry_ != nullptr);
    if (!chosen || chosen->isEmpty()) return;
    const std::filesystem::path folder = to_path(*chosen);
    memory_.remember(folder);
    set_folder(folder);
}

void FolderPicker::set_folder(const std::filesystem::path& folder) {
    folder_ = folder;
    if (entry_) {
        entry_->setText(shown_path(folder));
    } else {
        path_->set_full_text(shown_path(folder));
    }
    // Emitted last, so a listener that calls folder() already sees the new value, and emitted even
    // when the same folder is chosen again.
    Q_EMIT folder_chosen(folder);
}

void FolderPicker::take_typed_text() {
    const QString text = entry_->text().trimmed();
    const std::filesystem::path typed = to_path(text);
    // A relative path would be taken from wherever the program happened to start.
    if (text.isEmpty() || !typed.is_absolute()) {
        // The earlier folder is dropped as well, so a half-typed path never leaves the previous
        // choice in force behind the text on screen.
        folder_.reset();
    } else {
        folder_ = typed;
    }
}

}  // namespace lumora
