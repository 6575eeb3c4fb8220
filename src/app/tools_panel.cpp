/*
 * Lays out a form of two folder rows and a size drop-down on a page, with a button row placed
 * below it. Button clicks leave as signals, and the choices are read back through the getters, so
 * the panel does no compression work itself. The controller is made at the end of the constructor
 * and gets both the desk and this panel. set_busy() switches the two buttons between the idle and
 * the running state.
 */
#include "app/tools_panel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/accessible.h"
#include "app/compress_controller.h"
#include "app/folder_picker.h"
#include "app/make_button.h"
#include "app/page_scroller.h"
#include "app/task_desk.h"
#include "core/photo/folder_compress.h"

namespace lumora {
namespace {

// The Ignored horizontal policy keeps a long sentence from setting the width of the page: the
// label takes the width it is given, up to 760 pixels, and wraps inside it.
QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("lumoraStyle", "muted");
    label->setWordWrap(true);
    label->setMaximumWidth(760);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

}  // namespace

ToolsPanel::ToolsPanel(TaskDesk& desk, FolderMemory& memory, QWidget* parent) : QWidget(parent) {
    Dialogs& dialogs = desk.dialogs();
    setObjectName(QStringLiteral("toolsPanel"));
    // The page holds only the form rows. The buttons get the panel itself as parent further down,
    // which keeps them out of the page.
    page_ = new QWidget();
    auto* layout = new QVBoxLayout(page_);
    layout->setContentsMargins(12, 10, 12, 6);
    layout->setSpacing(0);
    layout->addWidget(note(QStringLiteral("Compress images before upload to reduce upload time. "
                                          "Source includes all subfolders."),
                           page_));
    layout->addSpacing(8);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    // Column 1 takes the spare width, so the folder pickers grow with the window while the labels
    // in column 0 keep their own width.
    grid->setColumnStretch(1, 1);
    // Builds one labelled row and returns its picker for the caller to keep. The lambda captures
    // local variables by reference, so it must not be stored or used after the constructor.
    auto add_folder_row = [&](int row, const QString& label, FolderPicker::Look look) {
        grid->addWidget(new QLabel(label, page_), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        auto* picker = new FolderPicker(look, dialogs, memory, page_);
        grid->addWidget(picker, row, 1);
        return picker;
    };
    source_ =
        add_folder_row(0, QStringLiteral("Source folder"),
                       {QStringLiteral("Browse…"), QStringLiteral("Select source folder"), 8,
                        QStringLiteral("compressSource"), QStringLiteral("the source folder")});
    // The target may be typed, and need not exist yet: it is made when the run starts.
    target_ = add_folder_row(
        1, QStringLiteral("Target folder"),
        {QStringLiteral("Browse…"), QStringLiteral("Select target folder"), 8,
         QStringLiteral("compressTarget"), QStringLiteral("the target folder"), true});
    auto* size_label = new QLabel(QStringLiteral("Max file size"), page_);
    grid->addWidget(size_label, 2, 0, Qt::AlignLeft | Qt::AlignVCenter);
    size_ = new QComboBox(page_);
    // Assistive technology names a drop-down by its label (its name there is its value).
    size_label->setBuddy(size_);
    size_->setObjectName(QStringLiteral("maxFileSizeCombo"));
    size_->setEditable(false);
    for (const SizeLimit& choice : QUALITY_CHOICES) {
        size_->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.key));
    }
    // The default is looked up by the key stored as item data, not by the label shown. If no
    // choice had that key, findData() would give -1 and nothing would be selected; size_key()
    // covers that case.
    size_->setCurrentIndex(size_->findData(QStringLiteral("2mb")));
    // The width comes from the 12 characters set on the next line, not from the longest label, so
    // other choices do not change the layout.
    size_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    size_->setMinimumContentsLength(12);
    size_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    describe(size_, QStringLiteral("Max file size"),
             QStringLiteral("The largest size each compressed photo may have."));
    grid->addWidget(size_, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(note(QStringLiteral("Duplicate output filenames get a timestamp suffix. "
                                          "Subfolder structure is preserved under the target "
                                          "folder."),
                           page_));
    layout->addStretch(1);

    QHBoxLayout* buttons = place_page_above_buttons(page_, this, QMargins(12, 8, 12, 4));
    compress_ = make_button(
        {QStringLiteral("Compress folder"),
         QStringLiteral("compressButton"),
         {},
         QStringLiteral("Asks to confirm, then writes every photo of the source folder into the "
                        "target folder under the chosen size.")},
        this);
    compress_->setProperty("lumoraStyle", "accent");
    buttons->addWidget(compress_);
    cancel_ = make_button(
        {QStringLiteral("Cancel"), QStringLiteral("toolsCancelButton"),
         QStringLiteral("Cancel compression"), QStringLiteral("Stops the running compression.")},
        this);
    // Nothing runs at first. From then on set_busy() decides which button is enabled.
    cancel_->setEnabled(false);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);

    connect(compress_, &QPushButton::clicked, this, [this] { Q_EMIT compress_requested(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { Q_EMIT cancel_requested(); });
    // This stays last: the controller receives the panel by reference, so the pickers, the
    // drop-down and the buttons must exist before it is made.
    controller_ = std::make_unique<CompressController>(desk, *this);
}

// Defined here because unique_ptr needs the complete CompressController to delete it, and the
// header only declares that class. As a member, the controller is destroyed before the QWidget
// base deletes the child controls.
ToolsPanel::~ToolsPanel() = default;

// No copy is made here. A caller that needs the folder for longer than the call, such as for work
// on another thread, should take its own.
const std::optional<std::filesystem::path>& ToolsPanel::source() const {
    return source_->folder();
}

const std::optional<std::filesystem::path>& ToolsPanel::target() const {
    return target_->folder();
}

QString ToolsPanel::size_label() const {
    return size_->currentText().trimmed();
}

// With no item selected the data is an invalid QVariant, which turns into an empty string; the
// answer is then "2mb", the same key the constructor selects.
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
