// The assignment form: readiness, automatic validation, the request and its outcome, and the
// saved preferences.
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/photographer_app.h"
#include "core/common/errors.h"
#include "core/form/assignment_form.h"
#include "core/net/service.h"
#include "core/startup/prefs_file.h"

namespace lumora {
namespace {

constexpr int AUTO_VALIDATE_DELAY_MS = 800;

QString trimmed(const TextVar& var) {
    return var.get().trimmed();
}

// The hooks of both assignment entries: focus loss runs the gate at once, the focus-out
// validation hook and the Return and Tab keys run it once the event loop is idle. Keys go on
// to the entry, so Tab still moves the focus before the idle gate runs.
class AssignmentFieldHooks : public QObject {
  public:
    AssignmentFieldHooks(PhotographerDesktopApp* app, QObject* parent)
        : QObject(parent), app_(app) {}
    bool validate_on_focus_out = true;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            // A context menu opening over the entry does not take the focus away for good.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                app_->schedule_auto_validate();
                if (validate_on_focus_out) app_->on_field_focus_out_validate();
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
                app_->on_assignment_commit_key();
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    PhotographerDesktopApp* app_;
};

// Applies the outcome of the latest request (the caller has dropped stale ones).
void apply_validation_answer(PhotographerDesktopApp& app, const Json& answer, bool silent) {
    app.validation = answer;
    try {
        app.save_prefs();
    } catch (const std::exception& failure) {
        app.on_validation_error(QString::fromStdString(failure.what()), silent);
        return;
    }
    QString message;
    try {
        message = QString::fromStdString(assignment_message(answer));
    } catch (const std::exception& failure) {
        app.on_validation_error(QString::fromStdString(failure.what()), silent);
        return;
    }
    app.on_validated(message);
}

}  // namespace

bool PhotographerDesktopApp::email_field_looks_complete() const {
    return email_looks_complete(trimmed(email_var).toStdString());
}

bool PhotographerDesktopApp::assignment_fields_ready() const {
    return event_code_looks_valid(trimmed(event_code_var).toStdString()) &&
           email_field_looks_complete();
}

void PhotographerDesktopApp::on_assignment_fields_changed() {
    ++validation_request_id;  // whatever is outstanding is stale now
    validation.reset();
    upload_btn->setEnabled(false);
    validation_var.set(assignment_fields_ready()
                           ? QStringLiteral("Tab out of email or click Validate assignment")
                           : QStringLiteral("Enter 8-digit event code and full email"));
}

bool PhotographerDesktopApp::on_field_focus_out_validate() {
    QTimer::singleShot(0, post_context_.get(), [this] { schedule_auto_validate(); });
    return true;
}

void PhotographerDesktopApp::on_assignment_commit_key() {
    QTimer::singleShot(0, post_context_.get(), [this] { schedule_auto_validate(); });
}

void PhotographerDesktopApp::schedule_auto_validate() {
    if (is_busy()) return;
    if (validation) return;
    if (assignment_fields_ready()) validate_assignment(true);
}

void PhotographerDesktopApp::validate_assignment(bool silent) {
    const QString event_code = trimmed(event_code_var);
    const QString email = trimmed(email_var);
    if (!event_code_looks_valid(event_code.toStdString())) {
        if (silent) {
            validation_var.set(QStringLiteral("Enter the 8-digit event code"));
        } else {
            dialogs().error(QStringLiteral("Validation"),
                            QStringLiteral("Enter the 8-digit event code from your event admin."));
        }
        return;
    }
    if (!email_looks_complete(email.toStdString())) {
        if (silent) {
            validation_var.set(QStringLiteral("Enter your full email address"));
        } else {
            dialogs().error(QStringLiteral("Validation"),
                            QStringLiteral("Enter your registered email address."));
        }
        return;
    }

    const long long request_id = ++validation_request_id;
    status_var.set(QStringLiteral("Validating assignment…"));
    validation_var.set(QStringLiteral("Checking assignment…"));
    upload_btn->setEnabled(false);

    const Settings settings = services_.settings;
    const std::string code_text = event_code.toStdString();
    const std::string email_text = email.toStdString();
    UiPosterPtr ui = poster_;
    // Not a task: nothing waits for it, and only the latest request's outcome counts.
    std::thread([this, settings, code_text, email_text, request_id, silent, ui] {
        try {
            Json answer = validate_upload(settings, code_text, email_text);
            ui->post([this, answer = std::move(answer), request_id, silent] {
                if (request_id != validation_request_id) return;
                apply_validation_answer(*this, answer, silent);
            });
        } catch (const std::exception& failure) {
            const QString message = QString::fromStdString(failure.what());
            ui->post([this, message, request_id, silent] {
                if (request_id != validation_request_id) return;
                on_validation_error(message, silent);
            });
        }
    }).detach();
}

void PhotographerDesktopApp::on_validated(const QString& message) {
    const std::string key = validation ? photo_quality_key(*validation) : std::string();
    const QString note = QString::fromStdString(quality_note(key));
    validation_var.set(note.isEmpty() ? message : message + QLatin1Char('.') + note);
    status_var.set(QStringLiteral("Assignment validated. Choose photos and start upload."));
    refresh_upload_button();
    append_log(validation_var.get());
}

void PhotographerDesktopApp::on_validation_error(const QString& message, bool silent) {
    validation.reset();
    validation_var.set(message);
    status_var.set(QStringLiteral("Validation failed"));
    upload_btn->setEnabled(false);
    append_log(QStringLiteral("Validation failed: %1").arg(message));
    if (!silent) dialogs().error(QStringLiteral("Validation failed"), message);
}

void PhotographerDesktopApp::save_prefs() {
    namespace fs = std::filesystem;
    const fs::path target = services_.prefs_file;
    const std::string text =
        prefs_file_text(trimmed(event_code_var).toStdString(), trimmed(email_var).toStdString(),
                        platform_line_break());

    // Written beside the file and renamed over it, so a failed write never leaves half a file.
    fs::path temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) out.write(text.data(), std::streamsize(text.size()));
        if (out) out.flush();
        if (!out) {
            const std::string reason = std::strerror(errno);
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw Failure(reason + ": '" + target.string() + "'");
        }
    }
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw Failure(ec.message() + ": '" + target.string() + "'");
    }
}

void PhotographerDesktopApp::load_prefs() {
    const std::filesystem::path file = services_.prefs_file;
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return;

    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto saved = parse_prefs_text(bytes.str());
    if (!saved) return;

    event_code_var.set(QString::fromStdString(saved->event_code));
    email_var.set(QString::fromStdString(saved->email));
    enable_field_validation();
    if (assignment_fields_ready()) {
        // Runs even if a result or a task has appeared by then: it does not pass the gate.
        QTimer::singleShot(AUTO_VALIDATE_DELAY_MS, post_context_.get(),
                           [this] { validate_assignment(true); });
    }
}

void PhotographerDesktopApp::enable_field_validation() {
    // Found by name: the class has no meta-object of its own to search by.
    const QString name = QStringLiteral("assignmentFieldHooks");
    auto* hooks = static_cast<AssignmentFieldHooks*>(
        post_context_->findChild<QObject*>(name, Qt::FindDirectChildrenOnly));
    if (!hooks) {
        hooks = new AssignmentFieldHooks(this, post_context_.get());
        hooks->setObjectName(name);
    }
    hooks->validate_on_focus_out = true;
    for (QLineEdit* entry : {event_code_entry, email_entry}) {
        // Installing again moves the hook to the front instead of adding a second one.
        entry->installEventFilter(hooks);
    }
}

}  // namespace lumora
