#pragma once

// A Dialogs implementation for window tests: records every dialog and answers the questions
// and folder choosers from queues the test fills in advance.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "app/dialogs.h"

namespace lumora::testing {

struct DialogCall {
    QString kind;  // "information", "warning", "error", "question" or "folder"
    QString title;
    QString text;             // empty for the folder chooser; the summary of a report
    QString start_folder;     // where a folder chooser opened
    bool default_no = false;  // a question whose default answer is No
};

class ScriptedDialogs : public Dialogs {
  public:
    std::vector<DialogCall> calls;
    std::deque<bool> answers;                    // yes/no answers, oldest first
    std::deque<std::optional<QString>> folders;  // folder chooser results, oldest first
    std::vector<RunReport> reports;              // every report shown, oldest first
    std::deque<bool> retry_answers;              // "Retry failed photos" pressed; no by default
    std::deque<bool> rename_answers;             // "Upload under a new name" pressed; no by default
    std::vector<std::filesystem::path> opened_folders;  // every folder shown, oldest first
    bool folders_open = true;         // false: no file manager could show a folder
    QStringList new_folder_choosers;  // titles of the choosers that may take a new folder
    // Runs at each dialog, before it is answered (to look at the window at that moment).
    std::function<void(const DialogCall&)> on_call;

    void information(const QString& title, const QString& text) override {
        record({QStringLiteral("information"), title, text, QString()});
    }
    void warning(const QString& title, const QString& text) override {
        record({QStringLiteral("warning"), title, text, QString()});
    }
    void error(const QString& title, const QString& text) override {
        record({QStringLiteral("error"), title, text, QString()});
    }
    bool ask_yes_no(const QString& title, const QString& text) override {
        return answer({QStringLiteral("question"), title, text, QString()});
    }
    bool ask_yes_no_default_no(const QString& title, const QString& text) override {
        return answer({QStringLiteral("question"), title, text, QString(), true});
    }
    std::optional<QString> choose_folder(const QString& title, const QString& start_folder,
                                         bool may_be_new = false) override {
        record({QStringLiteral("folder"), title, QString(), start_folder});
        if (may_be_new) new_folder_choosers.push_back(title);
        if (folders.empty()) {
            ADD_FAILURE() << "unexpected folder chooser: " << title.toStdString();
            return std::nullopt;
        }
        const bool chosen = folders.front().has_value();
        const QString folder = chosen ? *folders.front() : QString();
        folders.pop_front();
        if (!chosen) return std::nullopt;
        return folder;
    }

    ReportAnswer report(const RunReport& report) override {
        reports.push_back(report);
        record({QStringLiteral("report"), report.title, report.summary, QString()});
        if (!rename_answers.empty()) {
            const bool rename = rename_answers.front();
            rename_answers.pop_front();
            if (rename) return ReportAnswer{report.renamable_files, true};
        }
        if (retry_answers.empty()) return {};
        const bool retry = retry_answers.front();
        retry_answers.pop_front();
        return retry ? ReportAnswer{report.failed_files, false} : ReportAnswer{};
    }

    bool open_folder(const std::filesystem::path& folder) override {
        opened_folders.push_back(folder);
        return folders_open;
    }

    // The dialogs of one kind, oldest first.
    std::vector<DialogCall> of_kind(const QString& kind) const {
        std::vector<DialogCall> found;
        for (const auto& call : calls) {
            if (call.kind == kind) found.push_back(call);
        }
        return found;
    }
    // The calls other than folder choosers (the dialogs the user reads).
    std::vector<DialogCall> messages() const {
        std::vector<DialogCall> found;
        for (const auto& call : calls) {
            if (call.kind != QStringLiteral("folder")) found.push_back(call);
        }
        return found;
    }

  private:
    bool answer(DialogCall call) {
        record(call);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << call.title.toStdString();
            return false;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void record(DialogCall call) {
        calls.push_back(call);
        if (on_call) on_call(calls.back());
    }
};

}  // namespace lumora::testing
