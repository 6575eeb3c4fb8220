/*
 * Builds the upload window inside a root widget it is given, connects its controls and writes to
 * its activity log. The constructor first sets up the poster through which background threads
 * reach the window, then builds the widgets, loads the preferences and, if asked, starts the
 * connection check. Signal connections made here use post_context_ as their context, so resetting
 * that one object ends them together. The destructor depends on this: it detaches the poster,
 * stops and joins the task, and then drops the context.
 */
#include "app/photographer_app.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <exception>

#include "app/theme.h"
#include "core/net/service.h"
#include "core/photo/folder_compress.h"

namespace lumora {
namespace {

constexpr int LOG_LINES = 14;

// The activity log: asks for LOG_LINES lines of its font, but may shrink with the window.
class ActivityLog : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;
    // Adds up the lines and everything drawn around them. With a line spacing of 16, a frame of 1,
    // a document margin of 4 and no contents margins, that is 14 * 16 = 224 plus 2 + 8, so 234
    // pixels. The width is left to the base class.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        const int text_height = metrics.lineSpacing() * LOG_LINES;
        const int chrome = 2 * frameWidth() + 2 * int(document()->documentMargin()) +
                           contentsMargins().top() + contentsMargins().bottom();
        return {QPlainTextEdit::sizeHint().width(), text_height + chrome};
    }
    // Three lines of text with nothing added for the frame, so 48 pixels at a line spacing of 16.
    // This is what lets a layout squeeze the log well below its size hint.
    QSize minimumSizeHint() const override {
        const QFontMetrics metrics(font());
        return {QPlainTextEdit::minimumSizeHint().width(), metrics.lineSpacing() * 3};
    }
};

void set_style(QWidget* widget, const char* style) {
    widget->setProperty("lumoraStyle", style);
}

// One-line texts of any length (hint, status, counts) are cut at the window's edge instead of
// widening the window or the page.
void let_text_overflow(QLabel* label) {
    // Ignored makes the layout disregard the text's width, while the vertical policy is passed
    // back unchanged so the line keeps its height.
    label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    // An explicit minimum replaces the label's own minimum hint, which grows with the text; 0
    // would count as no minimum set.
    label->setMinimumWidth(1);
}

QLabel* make_label(const QString& text, QWidget* parent, const char* style = nullptr) {
    auto* label = new QLabel(text, parent);
    if (style) set_style(label, style);
    return label;
}

// A label that breaks its text into lines at `wrap_width` pixels.
QLabel* make_wrapped_label(QWidget* parent, int wrap_width, const char* style = nullptr) {
    auto* label = make_label(QString(), parent, style);
    label->setWordWrap(true);
    label->setMaximumWidth(wrap_width);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// A button with a path text beside it. The path takes the row's width up to its wrap width
// before it breaks into lines.
QHBoxLayout* make_path_row(QWidget* parent, const QString& button_text, QPushButton*& button,
                           TextVar& var, int wrap_width, int gap) {
    // The row is made without a parent, so the caller must install it with setLayout() or
    // addLayout(); that also gives the row its place in the window.
    auto* row = new QHBoxLayout();
    row->setSpacing(gap);
    // The caller's pointer is set through the reference, which is how the member buttons get their
    // value before build_ui() connects them.
    button = new QPushButton(button_text, parent);
    row->addWidget(button);
    auto* label = make_wrapped_label(parent, wrap_width);
    var.bind(label);
    row->addWidget(label, 1);
    row->addStretch(0);
    return row;
}

// Entry and drop-down widths are counted in characters of the widget's font.
int character_width(const QWidget* widget, int characters) {
    // Multiplies the width of one '0' in the widget's current font. A font set later does not
    // change a width already worked out.
    return QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('0')) * characters;
}

// A titled frame.
QGroupBox* make_card(const QString& title, QWidget* parent) {
    auto* card = new QGroupBox(title, parent);
    card->setAlignment(Qt::AlignLeft);
    return card;
}

QComboBox* make_drop_down(const QStringList& choices, int characters, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(false);
    combo->addItems(choices);
    // The width follows the character count set on the next line instead of the longest entry, so
    // adding a longer choice does not widen the row.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(characters);
    combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return combo;
}

// A notebook page that scrolls instead of squeezing its controls when the window is short.
class PageScroller : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;
    // QScrollArea limits its own hint to a size derived from the font, which would cut a tall page
    // short. Returning the page's full hint lets it pass through the notebook to BodyHeightSharer,
    // which reads it as the wanted height.
    QSize sizeHint() const override {
        return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
    }
};

// The scroller takes over the page through setWidget(), so callers may pass a page without a
// parent.
QScrollArea* make_page_scroller(QWidget* page, QWidget* parent) {
    auto* scroller = new PageScroller(parent);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    // The page follows the viewport's width, and with this bar off, anything that still does not
    // fit is cut instead of being scrolled to.
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidget(page);
    scroller->viewport()->setAutoFillBackground(false);
    // setWidget() turns auto-fill on for the page, so this has to come after it or the page would
    // paint its own background again.
    page->setAutoFillBackground(false);
    return scroller;
}

// Shares the body's height: the notebook gets what its page asks for as long as the log keeps
// a few lines; the log takes everything else. A short window scrolls the page instead.
class BodyHeightSharer : public QObject {
  public:
    // Borrows the four widgets and owns none of them. Its parent decides when it goes, and Qt then
    // drops it from the widgets it was filtering.
    BodyHeightSharer(QWidget* body, QTabWidget* notebook, QWidget* log_card, QFrame* log,
                     QObject* parent)
        : QObject(parent), body_(body), notebook_(notebook), log_card_(log_card), log_(log) {
        body_->installEventFilter(this);
    }

    // Also told when a page's content changes its height (a panel shown or hidden).
    void watch_page(QWidget* page) { page->installEventFilter(this); }

  protected:
    // Resize and Show count only for the body. A page's own Resize is ignored, because share()
    // causes those itself by changing the notebook's height. Events are observed and passed on,
    // not swallowed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::LayoutRequest ||
            (watched == body_ && (type == QEvent::Resize || type == QEvent::Show))) {
            share();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    // Gives the notebook the smaller of what it wants and what is left, but at least
    // MIN_PAGE_PIXELS. Say the body is 600 high, others is 88 and log_keeps is 106: room is 406,
    // so a page wanting 450 gets 406 and scrolls, while one wanting 300 gets 300 and the log takes
    // the rest. In a body 250 high room is 56, and the page still gets 120.
    void share() {
        int others = 0;  // everything in the body but the notebook and the log card
        QLayout* layout = body_->layout();
        const QMargins margins = layout->contentsMargins();
        others += margins.top() + margins.bottom();
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            // Spacer items have a null widget(), so they pass this test and are counted by their
            // size hints. The body layout's own spacing is 0, so there are no further gaps to add.
            if (item->widget() == notebook_ || item->widget() == log_card_) continue;
            others += item->sizeHint().height();
        }
        // The log keeps a few lines: its frame, the card around it, and the lines themselves.
        const int card_chrome = log_card_->height() > log_->height()
                                    ? log_card_->height() - log_->height()
                                    : log_card_->minimumSizeHint().height();
        // card_chrome is the card's height less the log's once the two have been laid out. Before
        // that the difference may not be positive, and the card's minimum hint stands in for it.
        const int log_keeps = card_chrome + 2 * log_->frameWidth() +
                              QFontMetrics(log_->font()).lineSpacing() * MIN_LOG_LINES;
        const int wanted = notebook_->sizeHint().height();
        const int room = body_->height() - others - log_keeps;
        // The outer max must stay outermost: room can be negative in a very short window, and the
        // fixed height must not follow it down.
        const int height = std::max(MIN_PAGE_PIXELS, std::min(wanted, room));
        // Setting the height makes Qt send another LayoutRequest, which comes back through
        // eventFilter(). Leaving an unchanged height alone is what ends that circle.
        if (notebook_->minimumHeight() != height || notebook_->maximumHeight() != height) {
            notebook_->setFixedHeight(height);
        }
    }

    static constexpr int MIN_PAGE_PIXELS = 120;
    static constexpr int MIN_LOG_LINES = 4;
    QWidget* body_;
    QTabWidget* notebook_;
    QWidget* log_card_;
    QFrame* log_;
};

}  // namespace

// The widgets are built as children of root_window, which this object uses but does not delete.
// Dialogs passed in through services likewise stay with the caller, and QtDialogs is made only
// when there are none.
PhotographerDesktopApp::PhotographerDesktopApp(QWidget* root_window, QFont font,
                                               AppServices services)
    : root(root_window), log_font(std::move(font)), services_(std::move(services)) {
    if (services_.dialogs) {
        dialogs_ = services_.dialogs;
    } else {
        owned_dialogs_ = std::make_unique<QtDialogs>(root);
        dialogs_ = owned_dialogs_.get();
    }
    // Must exist before the poster, which is built on it, and before build_ui(), which uses it as
    // the context of its connections and the parent of the height sharer.
    post_context_ = std::make_unique<QObject>();
    poster_ = std::make_shared<UiPoster>(post_context_.get());

    root->setWindowTitle(QStringLiteral("Lumora — Photographer Upload"));
    root->resize(820, 680);
    root->setMinimumSize(700, 560);

    build_ui();
    load_prefs();
    // Comes after build_ui() because the check writes to status_var and log, which are bound or
    // created there.
    if (services_.check_connection) check_connection();
}

// The order matters: posts are cut off first, so the task being waited for cannot hand more work
// to a window that is closing, and the context goes only once that thread has ended.
PhotographerDesktopApp::~PhotographerDesktopApp() {
    // Late posts from background threads are dropped from here on.
    poster_->detach();
    // A running task is asked to stop and waited for, so it can clean up (a Drive import
    // removes its temporary folder); validation and connection threads are never waited for.
    cancel_flag->store(true);
    // Joining a thread that was not started would throw, hence the test. The join blocks the
    // caller until the task has noticed the flag and returned.
    if (task_thread.joinable()) task_thread.join();
    post_context_.reset();  // ends every connection and timer that refers to this window
}

// Works from the outside in and connects the handlers last, so the widget pointers they use are
// set before a signal can arrive. It is meant to run once, from the constructor.
void PhotographerDesktopApp::build_ui() {
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // ---- header band ----
    auto* header = new QFrame(root);
    set_style(header, "header");
    // Without auto-fill the Window colour set below would not be painted, as a plain child widget
    // lets its parent show through.
    header->setAutoFillBackground(true);
    {
        QPalette palette = header->palette();
        palette.setColor(QPalette::Window, QColor(THEME.header));
        header->setPalette(palette);
    }
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(18, 16, 18, 16);
    header_layout->setSpacing(4);
    header_layout->addWidget(make_label(QStringLiteral("Lumora"), header, "title"), 0,
                             Qt::AlignLeft);
    auto* subtitle = make_label(
        QStringLiteral(
            "Fast bulk upload. Enter your event code and email, then choose this PC or a "
            "Google Drive folder. Photos follow the event quality setting (original or "
            "scaled)."),
        header, "subtitle");
    subtitle->setWordWrap(false);
    // One line that the window may cut, rather than a line that forces the window wider.
    subtitle->setMinimumWidth(0);
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header_layout->addWidget(subtitle);
    outer->addWidget(header);

    // ---- body ----
    auto* body = new QFrame(root);
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(16, 16, 16, 16);
    body_layout->setSpacing(0);
    outer->addWidget(body, 1);

    notebook = new QTabWidget(body);
    notebook->setDocumentMode(false);
    auto* upload_page = new QWidget();
    auto* tools_page = new QWidget();
    // Both pages go into their scrollers while still empty; their layouts are filled in further
    // down, and the LayoutRequest events that follow let the height be worked out again.
    notebook->addTab(make_page_scroller(upload_page, notebook), QStringLiteral("  Upload  "));
    notebook->addTab(make_page_scroller(tools_page, notebook), QStringLiteral("  Tools  "));
    notebook->setCurrentIndex(0);
    body_layout->addWidget(notebook, 0);

    body_layout->addSpacing(12);
    progress = new QProgressBar(body);
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setTextVisible(false);
    progress->setFixedHeight(12);
    body_layout->addWidget(progress);
    body_layout->addSpacing(8);

    status_label = new QLabel(body);
    status_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_var.bind(status_label);
    let_text_overflow(status_label);
    body_layout->addWidget(status_label);
    body_layout->addSpacing(8);

    auto* log_card = make_card(QStringLiteral("Activity log"), body);
    auto* log_layout = new QVBoxLayout(log_card);
    log_layout->setContentsMargins(8, 8, 8, 8);
    auto* activity_log = new ActivityLog(log_card);
    log = activity_log;
    set_style(log, "log");
    log->setFont(log_font);
    log->setReadOnly(true);
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log->setWordWrapMode(QTextOption::WordWrap);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With undo on, the document would record each inserted line as a step, and that history would
    // grow with the log.
    log->setUndoRedoEnabled(false);
    {
        QPalette palette = log->palette();
        palette.setColor(QPalette::Base, QColor(THEME.log_bg));
        palette.setColor(QPalette::Text, QColor(THEME.log_text));
        log->setPalette(palette);
    }
    log_layout->addWidget(log);
    body_layout->addWidget(log_card, 1);
    // Created once the body's layout is complete, since it measures the items in it. Its parent is
    // the post context, so it goes when the destructor resets that.
    auto* sharer = new BodyHeightSharer(body, notebook, log_card, log, post_context_.get());
    sharer->watch_page(upload_page);
    sharer->watch_page(tools_page);

    // ---- Upload page ----
    auto* upload_layout = new QVBoxLayout(upload_page);
    upload_layout->setContentsMargins(4, 4, 4, 4);
    upload_layout->setSpacing(0);

    auto* assignment = make_card(QStringLiteral("Your assignment"), upload_page);
    auto* grid = new QGridLayout(assignment);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);

    grid->addWidget(make_label(QStringLiteral("Event code (8 digits)"), assignment), 0, 0,
                    Qt::AlignLeft | Qt::AlignVCenter);
    event_code_entry = new QLineEdit(assignment);
    // With a '0' 8 pixels wide this gives 16 * 8 + 12 = 140 pixels. The width is fixed, so the
    // field does not grow with the window.
    event_code_entry->setFixedWidth(character_width(event_code_entry, 16) + 12);
    event_code_var.bind(event_code_entry);
    grid->addWidget(event_code_entry, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);

    grid->addWidget(make_label(QStringLiteral("Your email"), assignment), 1, 0,
                    Qt::AlignLeft | Qt::AlignVCenter);
    email_entry = new QLineEdit(assignment);
    // Only a minimum, 40 * 8 + 12 = 332 pixels at the same font; the field widens with column 1,
    // which has the grid's stretch.
    email_entry->setMinimumWidth(character_width(email_entry, 40) + 12);
    email_var.bind(email_entry);
    grid->addWidget(email_entry, 1, 1);

    auto* validate_row = new QHBoxLayout();
    validate_row->setSpacing(12);
    validate_btn = new QPushButton(QStringLiteral("Validate assignment"), assignment);
    validate_row->addWidget(validate_btn);
    validation_label = make_label(QString(), assignment, "muted");
    validation_var.bind(validation_label);
    let_text_overflow(validation_label);
    validate_row->addWidget(validation_label, 1);
    grid->setRowMinimumHeight(2, 4);  // the validate row stands a little apart
    grid->addLayout(validate_row, 3, 0, 1, 2);
    upload_layout->addWidget(assignment);
    upload_layout->addSpacing(12);

    auto* photos = make_card(QStringLiteral("Photos"), upload_page);
    auto* photos_layout = new QVBoxLayout(photos);
    photos_layout->setContentsMargins(12, 12, 12, 12);
    photos_layout->setSpacing(0);

    auto* source_row = new QHBoxLayout();
    source_row->setSpacing(8);
    source_row->addWidget(make_label(QStringLiteral("Source"), photos));
    upload_source_combo =
        make_drop_down({QStringLiteral("This PC"), QStringLiteral("Google Drive")}, 16, photos);
    upload_source_var.bind(upload_source_combo);
    source_row->addWidget(upload_source_combo);
    source_row->addStretch(1);
    photos_layout->addLayout(source_row);
    photos_layout->addSpacing(8);

    upload_local_frame = new QFrame(photos);
    // make_path_row() sets choose_folder_btn on the way and returns a row that is not installed
    // yet; setLayout() below gives it to the frame.
    auto* local_layout = make_path_row(upload_local_frame, QStringLiteral("Choose folder…"),
                                       choose_folder_btn, folder_var, 620, 12);
    // As a widget's top layout the row would otherwise take the style's default margins and stand
    // further in than the rows around it.
    local_layout->setContentsMargins(0, 0, 0, 0);
    upload_local_frame->setLayout(local_layout);
    photos_layout->addWidget(upload_local_frame);

    upload_drive_frame = new QFrame(photos);
    auto* drive_layout = new QVBoxLayout(upload_drive_frame);
    drive_layout->setContentsMargins(0, 0, 0, 0);
    drive_layout->setSpacing(6);
    auto* drive_hint = make_wrapped_label(upload_drive_frame, 760, "muted");
    drive_hint->setText(
        QStringLiteral("Share the Google Drive folder as Viewer with the system account, then "
                       "paste the folder URL."));
    drive_layout->addWidget(drive_hint);
    auto* drive_row = new QHBoxLayout();
    drive_row->setSpacing(8);
    drive_url_entry = new QLineEdit(upload_drive_frame);
    drive_url_var.bind(drive_url_entry);
    drive_row->addWidget(drive_url_entry, 1);
    scan_drive_btn = new QPushButton(QStringLiteral("Scan Drive folder"), upload_drive_frame);
    drive_row->addWidget(scan_drive_btn);
    drive_layout->addLayout(drive_row);
    photos_layout->addWidget(upload_drive_frame);
    // Agrees with the drop-down, which starts on its first entry, This PC. A hidden frame takes no
    // room in the layout, so the page is shorter until it is shown.
    upload_drive_frame->hide();

    photos_layout->addSpacing(8);
    auto* file_count_label = make_label(QString(), photos, "muted");
    file_count_var.bind(file_count_label);
    let_text_overflow(file_count_label);
    photos_layout->addWidget(file_count_label, 0, Qt::AlignLeft);
    upload_layout->addWidget(photos);
    upload_layout->addSpacing(12);

    auto* button_row = new QHBoxLayout();
    button_row->setSpacing(8);
    upload_btn = new QPushButton(QStringLiteral("Start upload"), upload_page);
    set_style(upload_btn, "accent");
    // A disabled button sends no clicks, so start_upload() cannot be reached from here until the
    // button is enabled.
    upload_btn->setEnabled(false);
    button_row->addWidget(upload_btn);
    cancel_btn = new QPushButton(QStringLiteral("Cancel"), upload_page);
    cancel_btn->setEnabled(false);
    button_row->addWidget(cancel_btn);
    button_row->addStretch(1);
    upload_layout->addLayout(button_row);
    upload_layout->addSpacing(8);
    upload_layout->addStretch(1);

    // ---- Tools page ----
    auto* tools_layout = new QVBoxLayout(tools_page);
    tools_layout->setContentsMargins(12, 12, 12, 12);
    tools_layout->setSpacing(0);
    auto* tools_hint = make_wrapped_label(tools_page, 760, "muted");
    tools_hint->setText(
        QStringLiteral("Compress images before upload to reduce upload time. Source includes all "
                       "subfolders."));
    tools_layout->addWidget(tools_hint);
    tools_layout->addSpacing(10);

    auto* tools_grid = new QGridLayout();
    tools_grid->setHorizontalSpacing(8);
    tools_grid->setVerticalSpacing(8);
    tools_grid->setColumnStretch(1, 1);
    // The button parameter is a reference to a member pointer that make_path_row() fills in, so
    // each call sets one of the Browse buttons. Capturing by reference is fine because the lambda
    // is used only within this function.
    auto add_folder_row = [&](int row, const QString& title, QPushButton*& button, TextVar& var) {
        tools_grid->addWidget(make_label(title, tools_page), row, 0,
                              Qt::AlignLeft | Qt::AlignVCenter);
        tools_grid->addLayout(
            make_path_row(tools_page, QStringLiteral("Browse…"), button, var, 520, 8), row, 1);
    };
    add_folder_row(0, QStringLiteral("Source folder"), compress_source_btn, compress_source_var);
    add_folder_row(1, QStringLiteral("Target folder"), compress_target_btn, compress_target_var);
    tools_grid->addWidget(make_label(QStringLiteral("Max file size"), tools_page), 2, 0,
                          Qt::AlignLeft | Qt::AlignVCenter);
    QStringList size_labels;
    // The entries are added in the order of QUALITY_CHOICES, so an entry's index in the drop-down
    // is also its index in that table.
    for (const auto& choice : QUALITY_CHOICES) size_labels << QString::fromUtf8(choice.label);
    compress_quality_combo = make_drop_down(size_labels, 12, tools_page);
    compress_quality_var.bind(compress_quality_combo);
    tools_grid->addWidget(compress_quality_combo, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    tools_layout->addLayout(tools_grid);
    tools_layout->addSpacing(8);

    auto* tools_note = make_wrapped_label(tools_page, 760, "muted");
    tools_note->setText(
        QStringLiteral("Duplicate output filenames get a timestamp suffix. Subfolder structure is "
                       "preserved under the target folder."));
    tools_layout->addWidget(tools_note);
    tools_layout->addSpacing(12);
    compress_btn = new QPushButton(QStringLiteral("Compress folder"), tools_page);
    set_style(compress_btn, "accent");
    tools_layout->addWidget(compress_btn);
    tools_layout->addStretch(1);

    // ---- handlers ----
    QObject* context = post_context_.get();
    event_code_var.on_change([this] { on_assignment_fields_changed(); });
    email_var.on_change([this] { on_assignment_fields_changed(); });
    enable_field_validation();
    // The lambdas capture this, which Qt cannot track, so the context object is what ends the
    // connections. After post_context_ is reset, a click on a button that still exists calls
    // nothing.
    QObject::connect(validate_btn, &QPushButton::clicked, context,
                     [this] { validate_assignment(false); });
    // activated is sent only when the user picks an entry. Code that changes the source itself
    // gets no call from here and has to bring the frames into line on its own.
    QObject::connect(upload_source_combo, &QComboBox::activated, context,
                     [this] { sync_upload_source_ui(); });
    QObject::connect(choose_folder_btn, &QPushButton::clicked, context,
                     [this] { choose_folder(); });
    QObject::connect(scan_drive_btn, &QPushButton::clicked, context,
                     [this] { scan_drive_folder(); });
    QObject::connect(upload_btn, &QPushButton::clicked, context, [this] { start_upload(); });
    QObject::connect(cancel_btn, &QPushButton::clicked, context, [this] { cancel_task(); });
    QObject::connect(compress_source_btn, &QPushButton::clicked, context,
                     [this] { choose_compress_source(); });
    QObject::connect(compress_target_btn, &QPushButton::clicked, context,
                     [this] { choose_compress_target(); });
    QObject::connect(compress_btn, &QPushButton::clicked, context,
                     [this] { start_compress_folder(); });
}

// Touches widgets, so it must run on the UI thread; background threads reach it through the
// poster, as check_connection() does. Each message ends with a line break, so the next one starts
// on a line of its own.
void PhotographerDesktopApp::append_log(const QString& message) {
    // The log stays read-only for the user; the program writes through a cursor.
    QTextCursor cursor(log->document());
    // A cursor made from a document starts at its beginning, so without this step new messages
    // would go in at the top.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(message + QLatin1Char('\n'));
    // This moves the widget's own cursor, not the local one above. It brings the newest line into
    // view, but it also clears the user's selection and leaves any place they had scrolled back
    // to.
    log->moveCursor(QTextCursor::End);
    log->ensureCursorVisible();
    if (QScrollBar* bar = log->verticalScrollBar()) bar->setValue(bar->maximum());
}

// Runs the check on a thread of its own so the window stays usable. The thread makes no direct use
// of widgets: it hands small functions to the poster, and those do the writing.
void PhotographerDesktopApp::check_connection() {
    status_var.set(QStringLiteral("Checking connection…"));
    // Copied for the thread, which may still be running after services_ has gone with the window.
    const Settings settings = services_.settings;
    // The thread holds its own share of the poster, so posting remains valid after this object is
    // destroyed; the detach() in the destructor is what drops such late posts.
    UiPosterPtr ui = poster_;
    // Not waited for: the program may end while the check still waits for an answer.
    std::thread([this, settings, ui] {
        try {
            // Failure is reported by an exception, so simply returning from this call counts as
            // connected.
            check_api_health(settings);
            ui->post([this] { status_var.set(QStringLiteral("Connected — ready to upload")); });
        } catch (const std::exception& failure) {
            // The text is copied out now because failure ends with this handler, while the posted
            // function runs later. An exception that left the thread's function would end the
            // whole program through std::terminate.
            const QString error = QString::fromStdString(failure.what());
            ui->post([this] {
                status_var.set(
                    QStringLiteral("Cannot reach Lumora server — check your internet connection"));
            });
            // The status line gets a plain sentence for the user, while the exact error text goes
            // only to the log.
            ui->post([this, error] {
                append_log(QStringLiteral("Connection check failed: %1").arg(error));
            });
        }
    }).detach();
}

}  // namespace lumora
