/*
 * Runs one parsed command and turns its outcome into an exit status. Commands that send photos
 * first check the fields locally, then validate the assignment with the service, open a run log,
 * and hand the work an UploadRunRequest whose progress goes to a ProgressView. Compression needs
 * no assignment and works on local folders only. The connection that validated travels in
 * Validated to the run, so it is reused. Exceptions from the work are caught here and become
 * messages and statuses, while problems with the log or the ledger are reported and the run
 * continues.
 */
#include "cli/commands.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/progress_view.h"
#include "core/common/json.h"
#include "core/common/path_text.h"
#include "core/form/assignment_form.h"
#include "core/net/service.h"
#include "core/photo/folder_compress.h"
#include "core/startup/paths.h"
#include "core/upload/drive_import.h"
#include "core/upload/drive_link_text.h"
#include "core/upload/run_claim.h"
#include "core/upload/run_log.h"
#include "core/upload/summary.h"
#include "core/upload/upload_folder.h"
#include "core/upload/upload_ledger.h"
#include "core/watch/folder_watch.h"

namespace lumora::cli {
namespace fs = std::filesystem;

namespace {

// An absolute operand is kept; a relative one is joined to the launch directory, not to the
// current working directory, which may have changed since.
fs::path resolve(const CommandContext& context, const std::string& operand) {
    const fs::path path = path_from_text(operand);
    return path.is_absolute() ? path : context.launch_directory / path;
}

// A readable folder, or the message that says why not.
std::optional<std::string> folder_problem(const fs::path& folder, const std::string& as_given) {
    // The error_code form does not throw: a path that cannot be examined gives false and gets the
    // same message as one that is missing or is a file.
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return std::nullopt;
    return "error: Not a folder: " + as_given;
}

// Only when exit_status is EXIT_DONE are the assignment and the connection filled in, so callers
// test the status before using either.
struct Validated {
    int exit_status = EXIT_DONE;
    Assignment assignment;
    // The connection that validated, kept open for the run's own queries.
    std::shared_ptr<QueryConnection> queries;
};

// The window's readiness checks: the status to go on with, or EXIT_BAD_USAGE after its message.
int check_fields(const Arguments& arguments, const CommandContext& context) {
    // Trimming serves this test only; the arguments keep the text as typed, and that is what
    // validate_upload receives.
    if (!event_code_looks_valid(trim_text(arguments.event_code))) {
        context.console.err("Enter the 8-digit event code from your event admin.");
        return EXIT_BAD_USAGE;
    }
    if (!email_looks_complete(trim_text(arguments.email))) {
        context.console.err("Enter your registered email address.");
        return EXIT_BAD_USAGE;
    }
    return EXIT_DONE;
}

// --json wins even on a terminal. Otherwise the terminal style is used only if standard output is
// one, so piped output gets plain lines.
ProgressStyle progress_style(const Arguments& arguments) {
    if (arguments.json) return ProgressStyle::Json;
    return stdout_is_terminal() ? ProgressStyle::Terminal : ProgressStyle::Lines;
}

// A message that is not a progress record: standard output, except under --json, where
// standard output carries only JSON.
void inform(const Arguments& arguments, const CommandContext& context, const std::string& line) {
    if (arguments.json) {
        context.console.err(line);
    } else {
        context.console.out(line);
    }
}

// The run's log file, opened with the run's first line; none when it cannot be made (the run goes
// on, and says why).
std::unique_ptr<RunLog> open_run_log(const Arguments& arguments, const CommandContext& context,
                                     const std::string& first_line) {
    // An empty folder switches run logs off, without a message. Both this and a failure below
    // yield null, so every user of the log has to allow for null.
    if (context.run_log_folder.empty()) return nullptr;
    try {
        auto log = std::make_unique<RunLog>(context.run_log_folder);
        log->line(first_line);
        return log;
    } catch (const std::exception& failure) {
        inform(arguments, context, std::string("The run log cannot be written: ") + failure.what());
        return nullptr;
    }
}

// A run that failed as a whole: the message, also in its log, which is then named.
int run_failed(const std::exception& failure, const CommandContext& context, RunLog* log) {
    // The log is borrowed and may be null; the error then goes to the console alone. The failure
    // goes to standard error, so it does not mix with JSON on standard output.
    const std::string message = std::string("error: ") + failure.what();
    context.console.err(message);
    if (log != nullptr) {
        log->report({message});
        context.console.err(run_log_line(*log));
    }
    return EXIT_RUN_FAILED;
}

// The readiness checks, then the service's validation; prints the hint on success.
Validated validate_assignment(const Arguments& arguments, const CommandContext& context) {
    Validated result;
    // Bad fields end here with EXIT_BAD_USAGE before any connection is made; a failure from the
    // service side gives EXIT_RUN_FAILED instead.
    result.exit_status = check_fields(arguments, context);
    if (result.exit_status != EXIT_DONE) return result;
    try {
        // Inside the try, so that a failure to set up the connection is reported like a failed
        // validation.
        result.queries = std::make_shared<QueryConnection>(context.settings);
        result.assignment = validate_upload(*result.queries, arguments.event_code, arguments.email);
        inform(arguments, context, assignment_hint(result.assignment));
    } catch (const std::exception& failure) {
        context.console.err(std::string("Validation failed: ") + failure.what());
        result.exit_status = EXIT_RUN_FAILED;
    }
    return result;
}

// The ledger of photos this computer uploaded; a run goes on without it when it cannot be had.
std::shared_ptr<UploadLedger> open_ledger(const Arguments& arguments,
                                          const CommandContext& context) {
    try {
        auto ledger = std::make_shared<UploadLedger>(default_ledger_file());
        // A ledger with a warning is still returned and used; only an exception leaves the run
        // without one.
        if (!ledger->warning().empty()) inform(arguments, context, ledger->warning());
        return ledger;
    } catch (const std::exception& failure) {
        inform(arguments, context,
               std::string("The upload ledger cannot be opened, so a different photo of a taken "
                           "name cannot be told apart: ") +
                   failure.what());
        return nullptr;
    }
}

// Opens the ledger as a side effect, which may print a message. Callers build the request inside
// their try block, so an exception from here ends in run_failed. The view supplies the progress
// sink and is kept alive by the caller until the run has returned.
UploadRunRequest run_request(const Arguments& arguments, const Validated& validated,
                             const CommandContext& context, ProgressView& view) {
    UploadRunRequest request;
    request.ledger = open_ledger(arguments, context);
    request.claims_folder = default_claims_folder();
    request.holder = run_holder("lumora-upload");
    request.rename_taken = arguments.rename_taken;
    request.assignment = validated.assignment;
    request.queries = validated.queries;
    request.progress = view.sink();
    request.cancel_check = context.cancel_check;
    request.settings = context.settings;
    request.temporary_folder = context.temporary_folder;
    return request;
}

int finish_upload(const UploadSummary& summary, const CommandContext& context, ProgressView& view) {
    view.summary(summary);
    // Cancellation outranks failures: a cancelled run with 3 failed files returns 130, not 1.
    // cancel_check is asked as well, so a request that the summary does not record still counts.
    if (summary.cancelled || context.cancel_check()) return EXIT_CANCELLED;
    // A folder that could not be read holds photos nobody looked at: a script must hear of it.
    return summary.failed > 0 || !summary.unreadable_folders.empty() ? EXIT_FILES_FAILED
                                                                     : EXIT_DONE;
}

int health(const CommandContext& context) {
    try {
        check_api_health(context.settings);
    } catch (const std::exception& failure) {
        context.console.err(std::string("Connection check failed: ") + failure.what());
        return EXIT_RUN_FAILED;
    }
    context.console.out("Connected — ready to upload");
    return EXIT_DONE;
}

int validate(const Arguments& arguments, const CommandContext& context) {
    return validate_assignment(arguments, context).exit_status;
}

// The run a folder command makes of the folder: an upload, or a watch.
using FolderRun = UploadSummary (*)(const fs::path& folder, const UploadRunRequest& request);

// Shared by upload and watch, which differ only in the run function and the log title. The checks
// go from cheap to costly: fields, folder, service, and only then the log, so a refused command
// leaves no run log.
int send_folder(const Arguments& arguments, const CommandContext& context, FolderRun run,
                const std::string& title) {
    // parse_arguments has already enforced the operand count, so at(0) finds its element.
    const std::string& as_given = arguments.operands.at(0);
    const fs::path folder = resolve(context, as_given);
    // Local checks first: nothing is sent for a folder that is not there.
    if (const int status = check_fields(arguments, context); status != EXIT_DONE) return status;
    if (const auto problem = folder_problem(folder, as_given)) {
        context.console.err(*problem);
        return EXIT_BAD_USAGE;
    }
    const Validated validated = validate_assignment(arguments, context);
    if (validated.exit_status != EXIT_DONE) return validated.exit_status;
    const std::unique_ptr<RunLog> log =
        open_run_log(arguments, context, title + display_path(folder));
    if (log) log->line(assignment_hint(validated.assignment));
    // The view gets a bare pointer to the log, so the log must be declared first: locals are
    // destroyed in reverse order, and the view goes before the log it points to.
    ProgressView view(context.console, progress_style(arguments), log.get());
    try {
        return finish_upload(run(folder, run_request(arguments, validated, context, view)), context,
                             view);
    } catch (const std::exception& failure) {
        return run_failed(failure, context, log.get());
    }
}

// Gives the watch exactly the signature of FolderRun, so that send_folder can take it as a
// function pointer.
UploadSummary watch_until_stopped(const fs::path& folder, const UploadRunRequest& request) {
    return watch_folder(folder, request);
}

// There is no local folder to check, so validation comes first. The log title uses
// drive_link_shown instead of the raw operand.
int drive(const Arguments& arguments, const CommandContext& context) {
    const Validated validated = validate_assignment(arguments, context);
    if (validated.exit_status != EXIT_DONE) return validated.exit_status;
    const std::unique_ptr<RunLog> log = open_run_log(
        arguments, context, "Google Drive import: " + drive_link_shown(arguments.operands.at(0)));
    if (log) log->line(assignment_hint(validated.assignment));
    ProgressView view(context.console, progress_style(arguments), log.get());
    // Before the upload starts there is no summary to show, so a cancelled scan writes its own
    // message, adds it to the log and names the log.
    const auto scan_cancelled = [&] {
        const std::string message = "Google Drive scan cancelled.";
        inform(arguments, context, message);
        if (log) {
            log->report({message});
            inform(arguments, context, run_log_line(*log));
        }
        return EXIT_CANCELLED;
    };
    try {
        // The scan is not given cancel_check, so cancellation is tested on both sides of it: a
        // request made during the scan takes effect once the scan returns, before any upload
        // starts.
        if (context.cancel_check()) return scan_cancelled();
        const DriveScan scan =
            scan_drive_folder(context.settings, validated.assignment.event_code,
                              validated.assignment.email, arguments.operands.at(0));
        if (context.cancel_check()) return scan_cancelled();
        inform(arguments, context, drive_scan_message(scan));
        if (log) log->line(drive_scan_message(scan));
        // The request, and with it the ledger, is made only after the scan has succeeded and was
        // not cancelled.
        const UploadSummary summary = upload_drive_images(
            scan.images, scan.folder_name, run_request(arguments, validated, context, view));
        return finish_upload(summary, context, view);
    } catch (const std::exception& failure) {
        return run_failed(failure, context, log.get());
    }
}

// Takes neither event code nor e-mail and skips validation.
int compress(const Arguments& arguments, const CommandContext& context) {
    const std::string& source_as_given = arguments.operands.at(0);
    const std::string& target_as_given = arguments.operands.at(1);
    const fs::path source = resolve(context, source_as_given);
    if (const auto problem = folder_problem(source, source_as_given)) {
        context.console.err(*problem);
        return EXIT_BAD_USAGE;
    }
    // Only the source is checked to be a folder; the target is resolved and passed on without a
    // test here.
    const fs::path target = resolve(context, target_as_given);
    const std::unique_ptr<RunLog> log = open_run_log(
        arguments, context, "Compression: " + display_path(source) + " → " + display_path(target));
    ProgressView view(context.console, progress_style(arguments), log.get());
    try {
        const CompressSummary summary =
            compress_folder(source, target, arguments.max_size, view.sink(), context.cancel_check);
        // The report comes before the cancel test, so a cancelled compression still shows what it
        // did. It names the target as typed, while the log title has the resolved path.
        view.report(
            compress_summary_lines(summary, arguments.max_size, path_from_text(target_as_given)));
        // The same ranking as for uploads: cancelled first, then EXIT_FILES_FAILED for one or more
        // errors, then done.
        if (context.cancel_check()) return EXIT_CANCELLED;
        return summary.errors > 0 ? EXIT_FILES_FAILED : EXIT_DONE;
    } catch (const std::exception& failure) {
        return run_failed(failure, context, log.get());
    }
}

}  // namespace

int run_command(const Arguments& arguments, const CommandContext& context) {
    switch (arguments.command) {
        case Command::Health:
            return health(context);
        case Command::Validate:
            return validate(arguments, context);
        case Command::Upload:
            return send_folder(arguments, context, upload_folder, "Folder upload: ");
        case Command::Watch:
            return send_folder(arguments, context, watch_until_stopped, "Watch: ");
        case Command::Drive:
            return drive(arguments, context);
        case Command::Compress:
            return compress(arguments, context);
        // These two run nothing and print nothing here, so their texts must come from the caller;
        // reaching this point returns EXIT_BAD_USAGE. Naming them instead of using a default lets
        // a compiler warn when a new Command has no case.
        case Command::Help:
        case Command::Version:
            break;
    }
    return EXIT_BAD_USAGE;
}

}  // namespace lumora::cli
