// Background task control: starting a task, its progress lines, cancelling, and how it ends.

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "app/photographer_app.h"
#include "core/upload/summary.h"

namespace lumora {

namespace {

// While the bar animates its range is 0..0; the determinate maximum waits here until it stops.
constexpr const char* kSavedMaximum = "lumoraDeterminateMaximum";

bool bar_is_animated(const QProgressBar* bar) {
    return bar->minimum() == 0 && bar->maximum() == 0;
}

// The count of a progress line "[{n}/…": the text between the leading "[" and the first "/",
// read as a decimal whole number with blanks around it allowed; absent for any other line.
std::optional<long long> progress_count(const QString& line) {
    if (!line.startsWith(QLatin1Char('['))) return std::nullopt;
    const qsizetype slash = line.indexOf(QLatin1Char('/'), 1);
    if (slash < 0) return std::nullopt;
    const QString text = line.mid(1, slash - 1).trimmed();
    qsizetype start = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        start = 1;
    }
    if (start >= text.size()) return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) return std::nullopt;
    }
    const std::string digits = text.mid(start).toStdString();
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)end;
    // A count too long for the bar is still a count: it shows a full (or empty) bar.
    if (error == std::errc::result_out_of_range) value = std::numeric_limits<long long>::max();
    return negative ? -value : value;
}

// Puts a count on the bar. A determinate bar shows values beyond its range as full or empty;
// an animated bar keeps the value without showing it.
void set_bar_value(QProgressBar* bar, long long value) {
    if (bar_is_animated(bar)) {
        bar->setValue(
            static_cast<int>(std::clamp<long long>(value, 0, std::numeric_limits<int>::max())));
        return;
    }
    bar->setValue(static_cast<int>(std::clamp<long long>(value, bar->minimum(), bar->maximum())));
}

}  // namespace

void PhotographerDesktopApp::start_task(BarMode bar, int maximum, std::function<void()> body) {
    cancel_flag->store(false);
    set_busy(true);

    if (bar == BarMode::Animated) {
        if (!bar_is_animated(progress)) progress->setProperty(kSavedMaximum, progress->maximum());
        progress->setRange(0, 0);
    } else {
        progress->setRange(0, std::max(1, maximum));
        progress->setValue(0);
    }

    // A new task starts only after the previous one's finishing handler ran, so its thread has
    // nothing left to do; joining it here keeps threads from piling up.
    if (task_thread.joinable()) task_thread.join();

    auto poster = poster_;
    task_thread = std::thread([this, poster, body = std::move(body)] {
        try {
            body();
        } catch (const std::exception& failure) {
            const QString message = QString::fromStdString(failure.what());
            poster->post([this, message] { on_error(message); });
        } catch (...) {
            poster->post([this] { on_error(QStringLiteral("Unexpected error")); });
        }
    });
}

ProgressFn PhotographerDesktopApp::progress_callback() const {
    auto poster = poster_;
    auto* self = const_cast<PhotographerDesktopApp*>(this);
    // The poster drops calls once the window is gone, so `self` is only used while it lives.
    return [poster, self](const std::string& line) {
        poster->post([self, text = QString::fromStdString(line)] { self->on_progress(text); });
    };
}

CancelFn PhotographerDesktopApp::cancel_check() const {
    auto flag = cancel_flag;
    return [flag] { return flag->load(); };
}

void PhotographerDesktopApp::stop_bar(int value) {
    if (bar_is_animated(progress)) {
        const QVariant saved = progress->property(kSavedMaximum);
        progress->setRange(0, saved.isValid() ? std::max(1, saved.toInt()) : 100);
    }
    set_bar_value(progress, value);
}

void PhotographerDesktopApp::cancel_task() {
    cancel_flag->store(true);
    const QString text = QStringLiteral("Cancellation requested…");
    status_var.set(text);
    append_log(text);
}

void PhotographerDesktopApp::on_progress(const QString& line) {
    status_var.set(line);
    append_log(line);
    if (const auto count = progress_count(line)) set_bar_value(progress, *count);
}

void PhotographerDesktopApp::on_complete(const UploadSummary& summary) {
    set_busy(false);
    stop_bar(static_cast<int>(
        std::clamp<long long>(summary.total_files, 0, std::numeric_limits<int>::max())));

    const QString report = QString::fromStdString(format_summary(summary));
    const QString outcome =
        summary.cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Finished");
    const long long seconds = static_cast<long long>(std::max(0.0, summary.elapsed_seconds));
    status_var.set(QStringLiteral("%1 — %2 uploaded, %3 failed in %4s")
                       .arg(outcome)
                       .arg(summary.uploaded)
                       .arg(summary.failed)
                       .arg(seconds));

    append_log(QString());
    append_log(report);
    dialogs().information(
        summary.cancelled ? QStringLiteral("Upload cancelled") : QStringLiteral("Upload complete"),
        report);
}

void PhotographerDesktopApp::on_compress_complete(const QString& report) {
    set_busy(false);
    stop_bar(0);
    status_var.set(report.section(QLatin1Char('\n'), 0, 0));
    append_log(QString());
    append_log(report);
    dialogs().information(QStringLiteral("Compress complete"), report);
}

void PhotographerDesktopApp::on_error(const QString& message) {
    set_busy(false);
    stop_bar(0);
    status_var.set(QStringLiteral("Task failed"));
    append_log(QStringLiteral("ERROR: %1").arg(message));
    dialogs().error(QStringLiteral("Task failed"), message);
}

}  // namespace lumora
