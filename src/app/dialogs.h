#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <vector>

class QWidget;

namespace lumora {

// What a finished run tells the user: the summary on top, the failures listed below it.
struct RunReport {
    QString title;
    bool problem = false;  // failures or a cancel: a warning icon instead of an information one
    QString summary;
    QStringList failures;  // one "name: reason" line each, same-name photos apart
    // Photos not sent because the event holds a different photo under their name: one
    // "name: reason" line each, listed under their own heading.
    QStringList same_names;
    // Photos not sent because an earlier photo of the run has their name, the same way.
    QStringList same_in_run;
    // Photos that went under a new name: "name as new name" each.
    QStringList renamed;
    // What "Retry failed photos" sends again; without any, the button is not offered.
    std::vector<std::filesystem::path> failed_files;
    bool offer_retry() const { return !failed_files.empty(); }
    // What "Upload under a new name" sends: photos not sent because their name was taken (by a
    // different photo on the event, or by another photo of the run); without any, not offered.
    std::vector<std::filesystem::path> renamable_files;
    bool offer_rename() const { return !renamable_files.empty(); }
    // The folder of the run's log; without one, "Open log folder" is not offered.
    std::filesystem::path log_folder;
    bool offer_log_folder() const { return !log_folder.empty(); }
};

// What the user asked of a report: nothing (no files), the failed photos again, or the photos
// of taken names under new names.
struct ReportAnswer {
    std::vector<std::filesystem::path> files;
    bool rename = false;
};

// Every modal dialog the window opens goes through this seam, so tests can answer them.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void information(const QString& title, const QString& text) = 0;
    virtual void warning(const QString& title, const QString& text) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    // A question whose Yes would stop or lose something: No is the default, so Enter and
    // Escape both keep things as they are.
    virtual bool ask_yes_no_default_no(const QString& title, const QString& text) = 0;
    // The chosen folder, or absent when the chooser was closed without one. The chooser opens
    // beside `start_folder` (in its parent, with it selected) when one is given; with
    // `may_be_new` it also takes a folder that is not there yet.
    virtual std::optional<QString> choose_folder(const QString& title, const QString& start_folder,
                                                 bool may_be_new = false) = 0;
    // Shows the report; answers the files to send again when the user asked for it.
    virtual ReportAnswer report(const RunReport& report) = 0;
    // Shows the folder in the system's file manager; false when nothing could show it (no file
    // manager answered).
    virtual bool open_folder(const std::filesystem::path& folder) = 0;
};

// The real modal dialogs, parented to the window.
class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}
    void information(const QString& title, const QString& text) override;
    void warning(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    bool ask_yes_no_default_no(const QString& title, const QString& text) override;
    std::optional<QString> choose_folder(const QString& title, const QString& start_folder,
                                         bool may_be_new = false) override;
    ReportAnswer report(const RunReport& report) override;
    bool open_folder(const std::filesystem::path& folder) override;

  private:
    QWidget* parent_;
};

}  // namespace lumora
