#pragma once

#include <QGroupBox>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/elided_label.h"
#include "core/net/assignment.h"
#include "core/startup/config.h"

class QLineEdit;
class QTimer;
class QPushButton;

namespace lumora {

class BackgroundWork;
class Dialogs;
class QueryConnection;

// The "Your assignment" card: event code and e-mail, their validation against the service
// (silently as soon as they look complete, or on the button), and the saved preferences.
class AssignmentForm : public QGroupBox {
    Q_OBJECT
  public:
    AssignmentForm(Settings settings, std::filesystem::path prefs_file, Dialogs& dialogs,
                   QWidget* parent = nullptr);

    // Automatic validation waits while this answers yes (a task runs).
    void set_busy_check(std::function<bool()> busy) { busy_ = std::move(busy); }

    // The assignment the service confirmed, if one is held.
    const std::optional<Assignment>& assignment() const { return assignment_; }
    // The connection that validated the held assignment, kept open so that a run's first photo
    // goes without a new handshake; null when none is held.
    const std::shared_ptr<QueryConnection>& queries() const { return queries_; }
    QString event_code() const;  // trimmed
    QString email() const;       // trimmed
    bool fields_ready() const;
    // Sends a validation request when the fields are ready; `silent` reports problems in the
    // hint instead of a dialog.
    void validate(bool silent);
    // Reads the preferences file once at start-up (may schedule a silent validation).
    void load_prefs();
    // A silent validation of the loaded fields is due shortly.
    bool validation_scheduled() const;

  Q_SIGNALS:
    void status_message(const QString& text, lumora::Tone tone);
    void log_message(const QString& text);
    // A result is held now (true), or none is (false: the fields changed or a validation failed).
    void validation_changed(bool held);
    // A request went out: "Start upload" waits for its answer.
    void request_sent();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void on_fields_changed();
    void run_gate();
    void run_gate_when_idle();
    void apply_answer(const Assignment& answer, std::shared_ptr<QueryConnection> queries,
                      bool silent);
    void refuse_answer(const QString& message, bool silent);
    void on_validated(const QString& message);
    void on_failed(const QString& message, bool silent, bool unreachable);
    void save_prefs() const;
    void set_hint(const QString& text, Tone tone = Tone::Normal);

    Settings settings_;
    std::filesystem::path prefs_file_;
    Dialogs& dialogs_;
    std::function<bool()> busy_ = [] { return false; };
    BackgroundWork* work_;
    QTimer* start_validation_;

    QLineEdit* event_code_entry_;
    QLineEdit* email_entry_;
    QPushButton* validate_button_;
    ElidedLabel* hint_;

    std::optional<Assignment> assignment_;
    std::shared_ptr<QueryConnection> queries_;
    long long request_id_ = 0;
};

}  // namespace lumora
