#include "app/folder_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/dialogs.h"
#include "app/path_text.h"

namespace lumora {

FolderPicker::FolderPicker(const Look& look, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), chooser_title_(look.chooser_title), dialogs_(dialogs) {
    setObjectName(look.name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(look.gap);
    button_ = new QPushButton(look.button_text, this);
    button_->setObjectName(look.name + QStringLiteral("Button"));
    row->addWidget(button_);
    path_ = new QLabel(QStringLiteral("No folder selected"), this);
    path_->setObjectName(look.name + QStringLiteral("Text"));
    path_->setWordWrap(true);
    path_->setMaximumWidth(look.wrap_width);
    path_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Long paths break into lines rather than widening the window.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    path_->setMinimumWidth(1);
    row->addWidget(path_, 1);
    connect(button_, &QPushButton::clicked, this, [this] { choose(); });
}

void FolderPicker::choose() {
    const QString start = folder_ ? QString::fromStdU16String(folder_->u16string()) : QString();
    const auto chosen = dialogs_.choose_folder(chooser_title_, start);
    if (!chosen || chosen->isEmpty()) return;
    set_folder(to_path(*chosen));
}

void FolderPicker::set_folder(const std::filesystem::path& folder) {
    folder_ = folder;
    path_->setText(shown_path(folder));
    Q_EMIT folder_chosen(folder);
}

}  // namespace lumora
