#include "core/upload/upload_ledger.h"

#include <sqlite3.h>

#include <map>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "core/common/ascii_case.h"
#include "core/common/errors.h"
#include "core/startup/paths.h"
#include "core/upload/damaged_database.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

// Raised while opening when the file's content is not a usable ledger: the file is then moved
// aside instead of failing the run.
struct NotALedger {};

// Written into the file's header so another program's SQLite file is never taken for a ledger.
constexpr int LEDGER_APPLICATION_ID = 0x4c4d4c47;  // "LMLG"
// Raised whenever the table changes, so a later program knows which files to migrate:
// 1 keyed records by event and name, 2 by event, photographer's e-mail and name.
constexpr int SCHEMA_VERSION = 2;
// Opening waits longer for another program's lock: it happens once a run, and moving an old
// ledger to the current layout needs the write lock.
constexpr int OPENING_WAIT_MS = 2000;
// A record waits no longer than this: it is queued instead.
constexpr int WRITE_WAIT_MS = static_cast<int>(LEDGER_WAIT_SECONDS * 1000);
// After the file was found locked, records are queued without a wait for this long.
constexpr auto LOCKED_QUIET = std::chrono::seconds(1);

// The CHECK constraints keep a digest that could never match (upper case, cut short) out.
constexpr const char* CREATE_TABLE = R"sql(
    CREATE TABLE confirmed_photos (
        event_code TEXT NOT NULL,
        email TEXT NOT NULL,
        name TEXT NOT NULL,
        size INTEGER NOT NULL CHECK (size >= 0),
        sha256 TEXT NOT NULL CHECK (length(sha256) = 64 AND sha256 NOT GLOB '*[^0-9a-f]*'),
        recorded_at INTEGER NOT NULL,
        PRIMARY KEY (event_code, email, name)
    ) WITHOUT ROWID;
)sql";

// Records of the first layout knew no photographer: the table is set aside, the current one
// made beside it, and its records are kept under the empty e-mail.
constexpr const char* SET_FIRST_LAYOUT_ASIDE =
    "ALTER TABLE confirmed_photos RENAME TO confirmed_photos_1";
constexpr const char* COPY_FIRST_LAYOUT = R"sql(
    INSERT INTO confirmed_photos (event_code, email, name, size, sha256, recorded_at)
        SELECT event_code, '', name, size, sha256, recorded_at FROM confirmed_photos_1;
    DROP TABLE confirmed_photos_1;
)sql";

constexpr const char* FIND_SQL =
    "SELECT size, sha256, recorded_at FROM confirmed_photos WHERE event_code = ?1 AND email = ?2 "
    "AND name = ?3";
constexpr const char* FIND_CONTENT_SQL =
    "SELECT name, recorded_at FROM confirmed_photos WHERE event_code = ?1 AND email = ?2 AND "
    "size = ?3 AND sha256 = ?4 ORDER BY name";
constexpr const char* SIZES_SQL =
    "SELECT DISTINCT size FROM confirmed_photos WHERE event_code = ?1 AND email = ?2";
constexpr const char* NAMES_SINCE_SQL =
    "SELECT name FROM confirmed_photos WHERE event_code = ?1 AND email = ?2 AND recorded_at >= ?3";
constexpr const char* RECORD_SQL =
    "INSERT OR REPLACE INTO confirmed_photos (event_code, email, name, size, sha256, "
    "recorded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

bool is_busy(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool is_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

struct DatabaseClose {
    void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
struct StatementFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseClose>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

// Leaves a statement ready for the next use and ends its read, so a finished lookup never holds
// back another program's checkpoint.
class ResetOnExit {
  public:
    explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
    ~ResetOnExit() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

  private:
    sqlite3_stmt* statement_;
};

std::string utf8_path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The system's own words where SQLite only says it could not open or read the file.
std::string reason_of(sqlite3* database, int code) {
    const int primary = code & 0xff;
    const int system_error = database ? sqlite3_system_errno(database) : 0;
    if ((primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR) && system_error != 0) {
        return std::generic_category().message(system_error);
    }
    return database ? sqlite3_errmsg(database) : sqlite3_errstr(code);
}

bool is_damaged_content(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

class Opening {
  public:
    explicit Opening(const fs::path& file) : file_(file) {}

    // SQLite's result during opening: damaged content raises NotALedger, anything else Failure.
    void check(int code) const {
        if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
        if (is_damaged_content(code)) throw NotALedger{};
        throw Failure("Cannot open the upload ledger " + display_path(file_) + ": " +
                      reason_of(database_.get(), code));
    }

    void open() {
        sqlite3* raw = nullptr;
        const int code = sqlite3_open_v2(
            utf8_path(file_).c_str(), &raw,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        database_.reset(raw);  // a failed open still hands back a handle to close
        check(code);
        sqlite3_extended_result_codes(database_.get(), 1);
        sqlite3_busy_timeout(database_.get(), OPENING_WAIT_MS);
        if (sqlite3_db_readonly(database_.get(), "main") == 1) {
            throw Failure("Cannot open the upload ledger " + display_path(file_) +
                          ": the file cannot be written.");
        }
    }

    Statement prepare(const char* sql) const {
        sqlite3_stmt* raw = nullptr;
        const int code = sqlite3_prepare_v2(database_.get(), sql, -1, &raw, nullptr);
        Statement statement(raw);
        // A statement that does not fit the file's tables: someone else's schema.
        if ((code & 0xff) == SQLITE_ERROR) throw NotALedger{};
        check(code);
        return statement;
    }

    // The first column of the first row of a statement that always gives one.
    sqlite3_int64 integer(const char* sql) const {
        const Statement statement = prepare(sql);
        const int code = sqlite3_step(statement.get());
        check(code);
        return code == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : 0;
    }

    std::string text(const char* sql) const {
        const Statement statement = prepare(sql);
        const int code = sqlite3_step(statement.get());
        check(code);
        const auto* value = sqlite3_column_text(statement.get(), 0);
        return code == SQLITE_ROW && value ? reinterpret_cast<const char*>(value) : "";
    }

    void execute(const char* sql) const {
        check(sqlite3_exec(database_.get(), sql, nullptr, nullptr, nullptr));
    }

    // A quick_check reads every page once, but the table is small and it is done once a run.
    void check_integrity() const {
        if (text("PRAGMA quick_check") != "ok") throw NotALedger{};
    }

    bool is_ledger() const { return integer("PRAGMA application_id") == LEDGER_APPLICATION_ID; }
    sqlite3_int64 version() const { return integer("PRAGMA user_version"); }
    bool is_empty() const { return integer("SELECT count(*) FROM sqlite_master") == 0; }

    // An empty file becomes a ledger; a file with anything else in it must already be one.
    void make_ledger() const {
        if (is_ledger() && version() == SCHEMA_VERSION) return;
        if (is_ledger()) {
            migrate();
            return;
        }
        // Another program's database is moved aside exactly as it was found.
        if (!is_empty()) throw NotALedger{};
        execute("PRAGMA journal_mode = WAL");
        // Another program may be making the same file a ledger: decide again under the write lock.
        execute("BEGIN IMMEDIATE");
        if (!is_ledger()) {
            if (!is_empty()) throw NotALedger{};
            execute(CREATE_TABLE);
            execute(("PRAGMA application_id = " + std::to_string(LEDGER_APPLICATION_ID)).c_str());
            execute(("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION)).c_str());
        }
        execute("COMMIT");
    }

    // An older layout moves to the current one in one transaction (all or nothing); a newer one
    // is left alone for the program that wrote it.
    void migrate() const {
        if (version() > SCHEMA_VERSION) throw newer_version();
        execute("BEGIN IMMEDIATE");
        // Another program may have moved it meanwhile.
        const sqlite3_int64 found = version();
        if (found == 1) {
            execute(SET_FIRST_LAYOUT_ASIDE);
            execute(CREATE_TABLE);
            execute(COPY_FIRST_LAYOUT);
        }
        if (found == 1 || found == SCHEMA_VERSION) {
            execute(("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION)).c_str());
            execute("COMMIT");
            return;
        }
        execute("ROLLBACK");
        if (found > SCHEMA_VERSION) throw newer_version();
        throw NotALedger{};
    }

    Failure newer_version() const {
        return Failure("Cannot use the upload ledger " + display_path(file_) +
                       ": a newer version of this program wrote it.");
    }

    Database take() {
        sqlite3_busy_timeout(database_.get(), WRITE_WAIT_MS);
        return std::move(database_);
    }

  private:
    const fs::path& file_;
    Database database_;
};

#ifndef _WIN32
// SQLite would create the file readable by everyone; its journal files copy the file's mode.
void create_owner_only(const fs::path& file) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) ::close(descriptor);
    // Any other trouble (it exists, the folder is closed) is SQLite's to report.
}
#endif

void bind_text(sqlite3_stmt* statement, int index, std::string_view text) {
    sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::string column_text(sqlite3_stmt* statement, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return text
               ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)))
               : std::string();
}

}  // namespace

struct UploadLedger::Connection {
    Database database;  // declared first: the statements are finalized before it closes
    Statement find;
    Statement find_content;
    Statement sizes;
    Statement names_since;
    Statement record;

    static std::unique_ptr<Connection> open(const fs::path& file) {
#ifndef _WIN32
        create_owner_only(file);
#endif
        Opening opening(file);
        opening.open();
        opening.check_integrity();
        opening.make_ledger();
        auto connection = std::make_unique<Connection>();
        connection->find = opening.prepare(FIND_SQL);
        connection->find_content = opening.prepare(FIND_CONTENT_SQL);
        connection->sizes = opening.prepare(SIZES_SQL);
        connection->names_since = opening.prepare(NAMES_SINCE_SQL);
        connection->record = opening.prepare(RECORD_SQL);
        connection->database = opening.take();
        return connection;
    }

    int execute(const char* sql) const {
        return sqlite3_exec(database.get(), sql, nullptr, nullptr, nullptr);
    }

    int insert(const LedgerEntry& entry) const {
        sqlite3_stmt* statement = record.get();
        const ResetOnExit reset(statement);
        bind_text(statement, 1, entry.event_code);
        bind_text(statement, 2, entry.email);
        bind_text(statement, 3, entry.name);
        sqlite3_bind_int64(statement, 4, static_cast<sqlite3_int64>(entry.size));
        bind_text(statement, 5, entry.sha256);
        sqlite3_bind_int64(statement, 6, entry.recorded_at);
        return sqlite3_step(statement);
    }

    // Hands each row of the statement to `row`; a read error fails.
    template <typename Row>
    void each_row(sqlite3_stmt* statement, const fs::path& file, Row row) const {
        for (;;) {
            const int code = sqlite3_step(statement);
            if (code == SQLITE_DONE) return;
            if (code != SQLITE_ROW) fail("Cannot read", file, code);
            row(statement);
        }
    }

    [[noreturn]] void fail(const std::string& doing, const fs::path& file, int code) const {
        throw Failure(doing + " the upload ledger " + display_path(file) + ": " +
                      reason_of(database.get(), code));
    }
};

UploadLedger::UploadLedger(fs::path file) : file_(std::move(file)) {
    std::error_code error;
    if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), error);
    if (error) {
        throw Failure("Cannot create the folder " + display_path(file_.parent_path()) +
                      " for the upload ledger: " + error.message());
    }
    try {
        connection_ = Connection::open(file_);
        return;
    } catch (const NotALedger&) {
    }
    const fs::path aside = move_damaged_database_aside(file_);
    try {
        connection_ = Connection::open(file_);
    } catch (const NotALedger&) {
        throw Failure("Cannot start a new upload ledger in " + display_path(file_) + ".");
    }
    warning_ = "The upload ledger " + display_path(file_) +
               " could not be read, so it was moved to " + display_path(aside) +
               " and a new one was started.";
}

UploadLedger::~UploadLedger() {
    // A last try for what is queued; what still cannot be written is lost with the program.
    try {
        flush();
    } catch (const std::exception&) {
    }
}

std::optional<LedgerEntry> UploadLedger::find(std::string_view event_code, std::string_view email,
                                              std::string_view name) const {
    const std::string photographer = ascii_lower(email);
    if (photographer.empty()) return std::nullopt;
    const std::lock_guard lock(mutex_);
    for (auto queued = queue_.rbegin(); queued != queue_.rend(); ++queued) {
        if (queued->event_code == event_code && queued->email == photographer &&
            queued->name == name) {
            return *queued;
        }
    }
    sqlite3_stmt* statement = connection_->find.get();
    const ResetOnExit reset(statement);
    bind_text(statement, 1, event_code);
    bind_text(statement, 2, photographer);
    bind_text(statement, 3, name);
    const int code = sqlite3_step(statement);
    if (code == SQLITE_DONE) return std::nullopt;
    if (code != SQLITE_ROW) connection_->fail("Cannot read", file_, code);
    LedgerEntry entry;
    entry.event_code = event_code;
    entry.email = photographer;
    entry.name = name;
    entry.size = static_cast<std::uint64_t>(sqlite3_column_int64(statement, 0));
    entry.sha256 = column_text(statement, 1);
    entry.recorded_at = sqlite3_column_int64(statement, 2);
    return entry;
}

std::vector<LedgerEntry> UploadLedger::find_content(std::string_view event_code,
                                                    std::string_view email, std::uint64_t size,
                                                    std::string_view sha256) const {
    const std::string photographer = ascii_lower(email);
    if (photographer.empty()) return {};
    const std::lock_guard lock(mutex_);
    // The latest record of each name counts: a queued one replaces the file's.
    std::map<std::string, std::optional<LedgerEntry>> by_name;
    for (const LedgerEntry& queued : queue_) {
        if (queued.event_code != event_code || queued.email != photographer) continue;
        const bool same = queued.size == size && queued.sha256 == sha256;
        by_name[queued.name] = same ? std::optional<LedgerEntry>(queued) : std::nullopt;
    }
    sqlite3_stmt* statement = connection_->find_content.get();
    const ResetOnExit reset(statement);
    bind_text(statement, 1, event_code);
    bind_text(statement, 2, photographer);
    sqlite3_bind_int64(statement, 3, static_cast<sqlite3_int64>(size));
    bind_text(statement, 4, sha256);
    connection_->each_row(statement, file_, [&](sqlite3_stmt* row) {
        LedgerEntry entry;
        entry.event_code = event_code;
        entry.email = photographer;
        entry.name = column_text(row, 0);
        entry.size = size;
        entry.sha256 = sha256;
        entry.recorded_at = sqlite3_column_int64(row, 1);
        by_name.emplace(entry.name, std::move(entry));  // a queued record of the name comes first
    });
    std::vector<LedgerEntry> found;
    for (auto& [name, entry] : by_name) {
        if (entry) found.push_back(std::move(*entry));
    }
    return found;
}

std::set<std::uint64_t> UploadLedger::sizes(std::string_view event_code,
                                            std::string_view email) const {
    const std::string photographer = ascii_lower(email);
    if (photographer.empty()) return {};
    const std::lock_guard lock(mutex_);
    std::set<std::uint64_t> found;
    // A size the queue replaced may stay in the set: it only costs a digest.
    for (const LedgerEntry& queued : queue_) {
        if (queued.event_code == event_code && queued.email == photographer) {
            found.insert(queued.size);
        }
    }
    sqlite3_stmt* statement = connection_->sizes.get();
    const ResetOnExit reset(statement);
    bind_text(statement, 1, event_code);
    bind_text(statement, 2, photographer);
    connection_->each_row(statement, file_, [&](sqlite3_stmt* row) {
        found.insert(static_cast<std::uint64_t>(sqlite3_column_int64(row, 0)));
    });
    return found;
}

std::set<std::string> UploadLedger::names_since(std::string_view event_code, std::string_view email,
                                                std::int64_t since) const {
    const std::string photographer = ascii_lower(email);
    if (photographer.empty()) return {};
    const std::lock_guard lock(mutex_);
    std::set<std::string> found;
    for (const LedgerEntry& queued : queue_) {
        if (queued.event_code == event_code && queued.email == photographer &&
            queued.recorded_at >= since) {
            found.insert(queued.name);
        }
    }
    sqlite3_stmt* statement = connection_->names_since.get();
    const ResetOnExit reset(statement);
    bind_text(statement, 1, event_code);
    bind_text(statement, 2, photographer);
    sqlite3_bind_int64(statement, 3, since);
    connection_->each_row(statement, file_,
                          [&](sqlite3_stmt* row) { found.insert(column_text(row, 0)); });
    return found;
}

bool UploadLedger::record(const LedgerEntry& entry) {
    LedgerEntry kept = entry;
    kept.email = ascii_lower(entry.email);
    if (kept.email.empty() || !is_digest(kept.sha256)) {
        throw Failure("Cannot write to the upload ledger " + display_path(file_) + ": " +
                      (kept.email.empty() ? "the record names no photographer."
                                          : "the record's digest is not a SHA-256."));
    }
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(kept));
    // Soon after the file was found locked, it is not worth another wait.
    if (locked_at_ && std::chrono::steady_clock::now() - *locked_at_ < LOCKED_QUIET) return false;
    return write_queue();
}

bool UploadLedger::flush() {
    const std::lock_guard lock(mutex_);
    return queue_.empty() || write_queue();
}

std::size_t UploadLedger::queued() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

bool UploadLedger::write_queue() {
    // The transaction is undone on any failure; the queue stays as it was.
    const auto undo = [this](int code) {
        const std::string reason = reason_of(connection_->database.get(), code);
        connection_->execute("ROLLBACK");
        if (!is_busy(code)) {
            throw Failure("Cannot write to the upload ledger " + display_path(file_) + ": " +
                          reason);
        }
        locked_at_ = std::chrono::steady_clock::now();
        return false;
    };
    const int begun = connection_->execute("BEGIN IMMEDIATE");
    if (begun != SQLITE_OK) return undo(begun);
    for (const LedgerEntry& entry : queue_) {
        const int code = connection_->insert(entry);
        if (code != SQLITE_DONE) return undo(code);
    }
    const int committed = connection_->execute("COMMIT");
    if (committed != SQLITE_OK) return undo(committed);
    queue_.clear();
    locked_at_.reset();
    return true;
}

fs::path default_ledger_file() {
    return get_data_dir() / "upload_ledger.sqlite3";
}

}  // namespace lumora
