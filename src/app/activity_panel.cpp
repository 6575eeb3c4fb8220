/*
 * Builds the progress bar, status line and log card, and turns a run's records into changes to
 * them. start_run sets the bar's range, show_record feeds the log, the status line and the bar
 * from one record, and end_run settles the bar. The bar's mode is told by its range alone: 0 to 0
 * is animated, anything else counts. determinate_maximum_ keeps the counting range during an
 * animation, so that stop_bar can restore it.
 */
#include "app/activity_panel.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "app/accessible.h"
#include "app/activity_log.h"
#include "app/theme.h"
#include "app/unbroken_addresses.h"
#include "core/upload/bar_fraction.h"
#include "core/upload/progress_lines.h"

namespace lumora {
namespace {

// Narrows a count to the int that QProgressBar takes, clamping where a plain cast could wrap: -5
// gives 0 and 3,000,000,000 gives 2,147,483,647.
int bar_int(long long value) {
    return static_cast<int>(std::clamp<long long>(value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

ActivityPanel::ActivityPanel(const QFont& log_font, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(0);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progressBar"));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(12);
    describe(bar_, QStringLiteral("Upload progress"),
             QStringLiteral("How far the running task has come."));
    layout->addWidget(bar_);
    layout->addSpacing(6);

    status_ = new ElidedLabel(QStringLiteral("Ready"), this);
    status_->setObjectName(QStringLiteral("statusLine"));
    layout->addWidget(status_);
    layout->addSpacing(4);

    log_card_ = new QGroupBox(QStringLiteral("Activity log"), this);
    log_card_->setObjectName(QStringLiteral("activityLogCard"));
    auto* log_layout = new QVBoxLayout(log_card_);
    log_layout->setContentsMargins(6, 4, 6, 4);
    log_ = new ActivityLog(log_card_);
    log_->setObjectName(QStringLiteral("activityLog"));
    log_->setProperty("lumoraStyle", "log");
    log_->setFont(log_font);
    describe(log_, QStringLiteral("Activity log"),
             QStringLiteral("Everything the program did, newest line last."));
    QPalette palette = log_->palette();
    palette.setColor(QPalette::Base, QColor(THEME.log_bg));
    palette.setColor(QPalette::Text, QColor(THEME.log_text));
    log_->setPalette(palette);
    log_layout->addWidget(log_);
    layout->addWidget(log_card_, 1);
}

void ActivityPanel::set_status(const QString& text, Tone tone) {
    ++status_serial_;
    status_->set_full_text(text);
    status_->set_tone(tone);
}

void ActivityPanel::append_log(const QString& message) {
    // A paragraph of its own, with no empty line after the last entry (that line would cost the
    // log a visible line). The view follows the end only while it is at the end, so a
    // photographer who scrolled back keeps reading where they were.
    log_->append_entry(with_unbroken_addresses(message));
    // Listeners get the message as it came in, not the text that with_unbroken_addresses made for
    // display.
    Q_EMIT logged(message);
}

bool ActivityPanel::bar_animated() const {
    return bar_->minimum() == 0 && bar_->maximum() == 0;
}

void ActivityPanel::animate_bar() {
    bar_->setRange(0, 0);
}

void ActivityPanel::start_counting(long long maximum) {
    // At least 1: a maximum of 0 would give the range 0 to 0, which bar_animated reads as an
    // animated bar, and set_bar_value would then ignore the counts.
    determinate_maximum_ = std::max(1, bar_int(maximum));
    bar_->setRange(0, determinate_maximum_);
    bar_->setValue(0);
}

void ActivityPanel::stop_bar(long long value) {
    // The range comes back first, since set_bar_value does nothing while the bar is animated.
    if (bar_animated()) bar_->setRange(0, determinate_maximum_);
    set_bar_value(value);
}

void ActivityPanel::set_bar_value(long long value) {
    if (bar_animated()) return;
    bar_->setValue(std::clamp(bar_int(value), bar_->minimum(), bar_->maximum()));
}

void ActivityPanel::start_run(long long count, bool two_stages) {
    two_stages_ = two_stages;
    // An import of 50 photos counts to 100, 50 for each stage; show_record scales its fraction to
    // this maximum.
    start_counting(two_stages ? 2 * count : count);
    // A new run is read from its newest line, wherever the last one was scrolled to.
    if (QScrollBar* bar = log_->verticalScrollBar()) bar->setValue(bar->maximum());
}

void ActivityPanel::show_record(const ProgressRecord& record) {
    if (is_run_log_only(record)) {
        if (const auto line = format_run_log_line(record)) {
            Q_EMIT logged_aside(QString::fromStdString(*line));
        }
        return;
    }
    const std::optional<std::string> line = format_progress_line(record);
    if (line) append_log(QString::fromStdString(*line));

    const RunFigures& figures = record.figures;
    // The overall line wins when the figures call for it. Otherwise the record's own log line
    // stands in during the checking phase, and in other phases the status line keeps what it
    // showed.
    if (shows_status_line(figures)) {
        set_status(QString::fromStdString(format_status_line(figures)),
                   figures.connection == ConnectionState::Lost ? Tone::Attention : Tone::Normal);
    } else if (line && figures.phase == RunPhase::Checking) {
        set_status(QString::fromStdString(*line));  // what the run does before it sends
    }

    if (const std::optional<double> fraction = bar_fraction(figures, two_stages_)) {
        // With a maximum of 100, a fraction of 0.256 gives 26. A value no greater than the one
        // shown is dropped, so a later record with a lower fraction cannot move the bar back.
        const auto value = static_cast<int>(std::lround(*fraction * bar_->maximum()));
        if (value > bar_->value()) set_bar_value(value);
    }
}

void ActivityPanel::end_run(bool cancelled) {
    stop_bar(cancelled ? bar_->value() : bar_->maximum());
}

}  // namespace lumora
