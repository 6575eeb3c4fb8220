#include "app/tools_panel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <QScrollArea>
#include "app/folder_picker.h"
#include "app/page_scroller.h"
#include "core/photo/folder_compress.h"

namespace lumora {
namespace {

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("lumoraStyle", "muted");
    label->setWordWrap(true);
    label->setMaximumWidth(760);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

}  // namespace

ToolsPanel::ToolsPanel(Dialogs& dialogs, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("toolsPanel"));
    page_ = new QWidget();
    auto* layout = new QVBoxLayout(page_);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    layout->addWidget(note(QStringLiteral("Compress images before upload to reduce upload time. "
                                          "Source includes all subfolders."),
                           page_));
    layout->addSpacing(10);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    auto add_folder_row = [&](int row, const QString& label, const QString& title,
                              const QString& name) {
        grid->addWidget(new QLabel(label, page_), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        auto* picker =
            new FolderPicker({QStringLiteral("Browse…"), title, 520, 8, name}, dialogs, page_);
        grid->addWidget(picker, row, 1);
        return picker;
    };
    source_ =
        add_folder_row(0, QStringLiteral("Source folder"), QStringLiteral("Select source folder"),
                       QStringLiteral("compressSource"));
    target_ =
        add_folder_row(1, QStringLiteral("Target folder"), QStringLiteral("Select target folder"),
                       QStringLiteral("compressTarget"));
    grid->addWidget(new QLabel(QStringLiteral("Max file size"), page_), 2, 0,
                    Qt::AlignLeft | Qt::AlignVCenter);
    size_ = new QComboBox(page_);
    size_->setObjectName(QStringLiteral("maxFileSizeCombo"));
    size_->setEditable(false);
    for (const SizeLimit& choice : QUALITY_CHOICES) {
        size_->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.key));
    }
    size_->setCurrentIndex(size_->findData(QStringLiteral("2mb")));
    size_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    size_->setMinimumContentsLength(12);
    size_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(size_, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(note(QStringLiteral("Duplicate output filenames get a timestamp suffix. "
                                          "Subfolder structure is preserved under the target "
                                          "folder."),
                           page_));
    layout->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(make_page_scroller(page_, this), 1);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(12, 12, 12, 8);
    buttons->setSpacing(8);
    compress_ = new QPushButton(QStringLiteral("Compress folder"), this);
    compress_->setObjectName(QStringLiteral("compressButton"));
    compress_->setProperty("lumoraStyle", "accent");
    buttons->addWidget(compress_, 1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("toolsCancelButton"));
    cancel_->setEnabled(false);
    buttons->addWidget(cancel_);
    outer->addLayout(buttons);

    connect(compress_, &QPushButton::clicked, this, [this] { Q_EMIT compress_requested(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { Q_EMIT cancel_requested(); });
}

const std::optional<std::filesystem::path>& ToolsPanel::source() const {
    return source_->folder();
}

const std::optional<std::filesystem::path>& ToolsPanel::target() const {
    return target_->folder();
}

QString ToolsPanel::size_label() const {
    return size_->currentText().trimmed();
}

std::string ToolsPanel::size_key() const {
    const QString key = size_->currentData().toString();
    return key.isEmpty() ? std::string("2mb") : key.toStdString();
}

void ToolsPanel::take_source(const std::filesystem::path& folder) {
    source_->set_folder(folder);
}

void ToolsPanel::set_busy(bool busy) {
    compress_->setEnabled(!busy);
    cancel_->setEnabled(busy);
}

}  // namespace lumora
