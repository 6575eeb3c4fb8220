/*
 * Lets the user enter an event code and e-mail, asks the service about the pair in the background
 * and keeps the resulting assignment with the connection that fetched it. Leaving a field, Enter
 * or Tab leads through run_gate to a silent validate; the button calls validate directly and
 * reports its errors in a dialog as well. request_id_ ties an outcome to the request that asked
 * for it: each edit and each new request raises it, and an outcome with an older number is
 * dropped. Accepted and refused answers are saved as preferences, which load_prefs reads back and
 * checks again after a short delay.
 */
#include "app/assignment_form.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>
#include <variant>

#include "app/accessible.h"
#include "app/background_work.h"
#include "app/dialogs.h"
#include "app/make_button.h"
#include "core/common/errors.h"
#include "core/common/file_replace.h"
#include "core/form/assignment_form.h"
#include "core/net/http.h"
#include "core/net/query_connection.h"
#include "core/net/service.h"
#include "core/startup/prefs_file.h"

namespace lumora {
namespace {

// The pause between load_prefs filling the fields and the silent check of what it loaded.
constexpr int AUTO_VALIDATE_DELAY_MS = 800;
const char* const CANNOT_REACH = "Cannot reach Lumora server — check your internet connection";

// Measures with the digit 0 in the widget's own font, so the entries' widths follow the font size
// instead of being fixed in pixels.
int character_width(const QWidget* widget, int characters) {
    return QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('0')) * characters;
}

}  // namespace

AssignmentForm::AssignmentForm(Settings settings, std::filesystem::path prefs_file,
                               Dialogs& dialogs, QWidget* parent)
    : QGroupBox(QStringLiteral("Your assignment"), parent),
      settings_(std::move(settings)),
      prefs_file_(std::move(prefs_file)),
      dialogs_(dialogs),
      work_(new BackgroundWork(this)),
      start_validation_(new QTimer(this)) {
    setObjectName(QStringLiteral("assignmentForm"));
    // Runs even if a result or a task has appeared by then: it does not pass the gate.
    start_validation_->setSingleShot(true);
    start_validation_->setInterval(AUTO_VALIDATE_DELAY_MS);
    connect(start_validation_, &QTimer::timeout, this, [this] { validate(true); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 8);
    layout->setSpacing(6);

    // Both entries on one row: the code is short, the e-mail takes the rest.
    auto* fields = new QHBoxLayout();
    fields->setSpacing(8);
    auto* code_label = new QLabel(QStringLiteral("Event code (8 digits)"), this);
    fields->addWidget(code_label);
    event_code_entry_ = new QLineEdit(this);
    event_code_entry_->setObjectName(QStringLiteral("eventCodeEntry"));
    // Room for twice the eight digits plus 12 pixels: with digits 7 pixels wide that is 16 * 7 +
    // 12 = 124.
    event_code_entry_->setFixedWidth(character_width(event_code_entry_, 16) + 12);
    code_label->setBuddy(event_code_entry_);
    describe(event_code_entry_, QStringLiteral("Event code"),
             QStringLiteral("The 8-digit code of the event you cover."));
    fields->addWidget(event_code_entry_);
    fields->addSpacing(8);
    auto* email_label = new QLabel(QStringLiteral("Your email"), this);
    fields->addWidget(email_label);
    email_entry_ = new QLineEdit(this);
    email_entry_->setObjectName(QStringLiteral("emailEntry"));
    // Asks for 40 characters but gives way in a narrow window.
    email_entry_->setMinimumWidth(character_width(email_entry_, 20));
    email_label->setBuddy(email_entry_);
    describe(email_entry_, QStringLiteral("Your email"),
             QStringLiteral("The e-mail address the event assigned you under."));
    fields->addWidget(email_entry_, 1);
    layout->addLayout(fields);

    auto* validate_row = new QHBoxLayout();
    validate_row->setSpacing(12);
    validate_button_ = make_button(
        {QStringLiteral("Validate assignment"),
         QStringLiteral("validateButton"),
         {},
         QStringLiteral("Asks the Lumora service whether the event code and e-mail go together.")},
        this);
    validate_button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    validate_row->addWidget(validate_button_);
    hint_ = new ElidedLabel(QStringLiteral("Not validated yet"), this);
    hint_->setObjectName(QStringLiteral("assignmentHint"));
    hint_->setProperty("lumoraStyle", "muted");
    validate_row->addWidget(hint_, 1);
    layout->addLayout(validate_row);

    // on_fields_changed writes to hint_, so the entries are connected only once the hint has been
    // made.
    for (QLineEdit* entry : {event_code_entry_, email_entry_}) {
        connect(entry, &QLineEdit::textChanged, this, [this] { on_fields_changed(); });
        entry->installEventFilter(this);
    }
    connect(validate_button_, &QPushButton::clicked, this, [this] { validate(false); });
}

// Blanks around the text are dropped here and in email(), so the checks, the request and the saved
// preferences all work on the same trimmed text.
QString AssignmentForm::event_code() const {
    return event_code_entry_->text().trimmed();
}

QString AssignmentForm::email() const {
    return email_entry_->text().trimmed();
}

bool AssignmentForm::fields_ready() const {
    return event_code_looks_valid(event_code().toStdString()) &&
           email_looks_complete(email().toStdString());
}

void AssignmentForm::set_hint(const QString& text, Tone tone) {
    hint_->set_full_text(text);
    hint_->set_tone(tone);
}

// Watches both entries without consuming anything: the events it acts on still go to the base
// class and then to the entry.
bool AssignmentForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // A context menu opening over the entry does not take the focus away for good.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            run_gate();
            run_gate_when_idle();
        }
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The key goes on to the entry, so Tab still moves the focus before the gate runs.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
            run_gate_when_idle();
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

// Raising the number does not stop a request under way, it only makes its outcome useless: a
// request sent as number 4 finds request_id_ at 5 after one edit and is ignored. The assignment
// and its connection go together, before validation_changed tells listeners that nothing is
// validated.
void AssignmentForm::on_fields_changed() {
    ++request_id_;  // whatever is outstanding is stale now
    assignment_.reset();
    queries_.reset();
    Q_EMIT validation_changed(false);
    set_hint(fields_ready() ? QStringLiteral("Tab out of email or click Validate assignment")
                            : QStringLiteral("Enter 8-digit event code and full email"));
}

// A zero timer fires when control is back in the event loop, after the current key or focus event
// has been handled. With the form as its context, the call is dropped if the form is gone by then.
void AssignmentForm::run_gate_when_idle() {
    QTimer::singleShot(0, this, [this] { run_gate(); });
}

// Asks only when busy_ reports nothing, no assignment is held and both fields look complete. A
// held assignment is not asked for again until an edit clears it, but a failed check leaves none,
// so leaving a field again repeats the request.
void AssignmentForm::run_gate() {
    if (busy_()) return;
    if (assignment_) return;
    if (fields_ready()) validate(true);
}

// Refuses incomplete input before anything is sent; silent decides whether that shows in the hint
// or in a dialog. An assignment already held stays in place while a repeated check runs, until its
// outcome replaces or clears it.
void AssignmentForm::validate(bool silent) {
    const QString code = event_code();
    const QString mail = email();
    if (!event_code_looks_valid(code.toStdString())) {
        if (silent) {
            set_hint(QStringLiteral("Enter the 8-digit event code"), Tone::Error);
        } else {
            dialogs_.error(QStringLiteral("Validation"),
                           QStringLiteral("Enter the 8-digit event code from your event admin."));
        }
        return;
    }
    if (!email_looks_complete(mail.toStdString())) {
        if (silent) {
            set_hint(QStringLiteral("Enter your full email address"), Tone::Error);
        } else {
            dialogs_.error(QStringLiteral("Validation"),
                           QStringLiteral("Enter your registered email address."));
        }
        return;
    }

    // The local copy travels with the request and is compared with the member when the outcome
    // arrives.
    const long long request_id = ++request_id_;
    Q_EMIT status_message(QStringLiteral("Validating assignment…"), Tone::Normal);
    set_hint(QStringLiteral("Checking assignment…"));
    Q_EMIT request_sent();

    // Not a task: only the latest request's outcome counts, and closing the window stops it.
    struct Refusal {
        QString message;
        bool unreachable = false;
        bool answered = false;  // the service answered, but not with an assignment
    };
    struct Answer {
        Assignment assignment;
        std::shared_ptr<QueryConnection> queries;  // the connection that asked, still open
    };
    using Outcome = std::variant<Answer, Refusal>;
    // The first function holds copies of the settings and both texts and touches no widget, so the
    // fields may change while it waits. The second one applies the outcome to the form.
    work_->run_then<Outcome>(
        [settings = settings_, code_text = code.toStdString(),
         email_text = mail.toStdString()](const CancelFn& cancelled) -> Outcome {
            try {
                auto queries = std::make_shared<QueryConnection>(settings);
                Assignment assignment = validate_upload(*queries, code_text, email_text, cancelled);
                return Answer{std::move(assignment), std::move(queries)};
            } catch (const AnswerRefused& refused) {
                // A refusal marked as answered goes to refuse_answer, which saves the fields;
                // other failures go straight to on_failed and save nothing.
                return Refusal{QString::fromStdString(refused.what()), false, true};
            } catch (const std::exception& failure) {
                // No answer at all means the service could not be reached.
                return Refusal{QString::fromStdString(failure.what()),
                               dynamic_cast<const TransportError*>(&failure) != nullptr};
            }
        },
        [this, request_id, silent](Outcome outcome) {
            // Must come before anything else here: a late outcome would otherwise overwrite the
            // state that belongs to newer text or a newer request.
            if (request_id != request_id_) return;
            if (auto* answer = std::get_if<Answer>(&outcome)) {
                apply_answer(answer->assignment, std::move(answer->queries), silent);
            } else {
                const Refusal& refusal = std::get<Refusal>(outcome);
                if (refusal.answered) {
                    refuse_answer(refusal.message, silent);
                } else {
                    on_failed(refusal.message, silent, refusal.unreachable);
                }
            }
        });
}

void AssignmentForm::apply_answer(const Assignment& answer,
                                  std::shared_ptr<QueryConnection> queries, bool silent) {
    // Stored before on_validated, which reads assignment_. If saving the preferences or building
    // the message throws, on_failed clears both members again, so validation_changed(true) goes
    // out only after a successful save.
    assignment_ = answer;
    queries_ = std::move(queries);
    QString message;
    try {
        save_prefs();
        message = QString::fromStdString(assignment_message(answer));
    } catch (const std::exception& failure) {
        on_failed(QString::fromStdString(failure.what()), silent, false);
        return;
    }
    on_validated(message);
}

// The code and e-mail were answered, so they are kept for the next start all the same.
void AssignmentForm::refuse_answer(const QString& message, bool silent) {
    try {
        save_prefs();
    } catch (const std::exception& failure) {
        // A failed save is reported in place of the refusal, so on_failed runs once either way.
        on_failed(QString::fromStdString(failure.what()), silent, false);
        return;
    }
    on_failed(message, silent, false);
}

// Needs assignment_ to be set, as apply_answer does. The full stop is added only when there is a
// quality note, and no space is put after it here.
void AssignmentForm::on_validated(const QString& message) {
    const QString note = QString::fromStdString(quality_note(*assignment_));
    const QString hint = note.isEmpty() ? message : message + QLatin1Char('.') + note;
    set_hint(hint);
    Q_EMIT status_message(QStringLiteral("Assignment validated. Choose photos and start upload."),
                          Tone::Normal);
    Q_EMIT validation_changed(true);
    Q_EMIT log_message(hint);
}

// The one way out for failed checks. The assignment is cleared before the signals, so listeners
// that look at the form find none, and the dialog comes last, when the state, the hint and the
// signals are done.
void AssignmentForm::on_failed(const QString& message, bool silent, bool unreachable) {
    assignment_.reset();
    queries_.reset();
    set_hint(message, Tone::Error);
    // A silent check that found no service keeps telling the user what to do about it.
    if (silent && unreachable) {
        Q_EMIT status_message(QString::fromUtf8(CANNOT_REACH), Tone::Error);
    } else {
        Q_EMIT status_message(QStringLiteral("Validation failed"), Tone::Normal);
    }
    Q_EMIT validation_changed(false);
    Q_EMIT log_message(QStringLiteral("Validation failed: %1").arg(message));
    if (!silent) dialogs_.error(QStringLiteral("Validation failed"), message);
}

// Writes the fields as they stand now. They still hold the pair that was asked about, because any
// edit since then would have made the outcome stale. Callers catch what it throws and turn it into
// a failed validation.
void AssignmentForm::save_prefs() const {
    replace_file_contents(
        prefs_file_,
        prefs_file_text(event_code().toStdString(), email().toStdString(), platform_line_break()));
}

// A missing, unreadable or unusable file leaves the fields as they are and reports nothing, so a
// first start simply shows empty entries.
void AssignmentForm::load_prefs() {
    std::error_code ec;
    if (prefs_file_.empty() || !std::filesystem::is_regular_file(prefs_file_, ec)) return;
    // Binary mode hands the parser the bytes as they are on disk, with no line-break translation
    // on Windows.
    std::ifstream in(prefs_file_, std::ios::binary);
    if (!in) return;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto saved = parse_prefs_text(bytes.str());
    if (!saved) return;
    event_code_entry_->setText(QString::fromStdString(saved->event_code));
    email_entry_->setText(QString::fromStdString(saved->email));
    // Setting a text the entry already holds signals nothing; the hint follows the load anyway.
    on_fields_changed();
    // An edit during the delay does not stop the timer; validate reads the fields when it fires,
    // so it checks the text of that moment.
    if (fields_ready()) start_validation_->start();
}

// True only during the delay after load_prefs: once the timer has fired this is false, even while
// the request is still under way.
bool AssignmentForm::validation_scheduled() const {
    return start_validation_->isActive();
}

}  // namespace lumora
