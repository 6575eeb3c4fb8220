#include "core/upload/upload_ledger.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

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
// Raised whenever the table changes, so a later program knows which files to migrate.
constexpr int SCHEMA_VERSION = 1;
// The window and lumora-upload may write at the same moment; one waits for the other.
constexpr int BUSY_TIMEOUT_MS = 5000;

// The CHECK constraints keep a digest that could never match (upper case, cut short) out.
constexpr const char* CREATE_TABLE = R"sql(
    CREATE TABLE confirmed_photos (
        event_code TEXT NOT NULL,
        name TEXT NOT NULL,
        size INTEGER NOT NULL CHECK (size >= 0),
        sha256 TEXT NOT NULL CHECK (length(sha256) = 64 AND sha256 NOT GLOB '*[^0-9a-f]*'),
        recorded_at INTEGER NOT NULL,
        PRIMARY KEY (event_code, name)
    ) WITHOUT ROWID;
)sql";

constexpr const char* FIND_SQL =
    "SELECT size, sha256, recorded_at FROM confirmed_photos WHERE event_code = ?1 AND name = ?2";
constexpr const char* FIND_CONTENT_SQL =
    "SELECT name, recorded_at FROM confirmed_photos WHERE event_code = ?1 AND size = ?2 AND "
    "sha256 = ?3 ORDER BY name";
constexpr const char* SIZES_SQL =
    "SELECT DISTINCT size FROM confirmed_photos WHERE event_code = ?1";
constexpr const char* RECORD_SQL =
    "INSERT OR REPLACE INTO confirmed_photos (event_code, name, size, sha256, recorded_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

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
        sqlite3_busy_timeout(database_.get(), BUSY_TIMEOUT_MS);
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
    bool is_empty() const { return integer("SELECT count(*) FROM sqlite_master") == 0; }

    // An empty file becomes a ledger; a file with anything else in it must already be one.
    void make_ledger() const {
        if (is_ledger()) return;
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

    Database take() { return std::move(database_); }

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
        connection->record = opening.prepare(RECORD_SQL);
        connection->database = opening.take();
        return connection;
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

UploadLedger::~UploadLedger() = default;

std::optional<LedgerEntry> UploadLedger::find(std::string_view event_code,
                                              std::string_view name) const {
    const std::lock_guard lock(mutex_);
    sqlite3_stmt* statement = connection_->find.get();
    const ResetOnExit reset(statement);
    bind_text(statement, 1, event_code);
    bind_text(statement, 2, name);
    const int code = sqlite3_step(statement);
    if (code == SQLITE_DONE) return std::nullopt;
    if (code != SQLITE_ROW) connection_->fail("Cannot read", file_, code);
    LedgerEntry entry;
    entry.event_code = event_code;
    entry.name = name;
    entry.size = static_cast<std::uint64_t>(sqlite3_column_int64(statement, 0));
    entry.sha256 = column_text(statement, 1);
    entry.recorded_at = sqlite3_column_int64(statement, 2);
    return entry;
}

std::vector<LedgerEntry> UploadLedger::find_content(std::string_view event_code, std::uint64_t size,
                                                    std::string_view sha256) const {
    const std::lock_guard lock(mutex_);
    sqlite3_stmt* statement = connection_->find_content.get();
    const ResetOnExit reset(statement);
    bind_text(statement, 1, event_code);
    sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(size));
    bind_text(statement, 3, sha256);
    std::vector<LedgerEntry> found;
    for (;;) {
        const int code = sqlite3_step(statement);
        if (code == SQLITE_DONE) return found;
        if (code != SQLITE_ROW) connection_->fail("Cannot read", file_, code);
        LedgerEntry entry;
        entry.event_code = event_code;
        entry.name = column_text(statement, 0);
        entry.size = size;
        entry.sha256 = sha256;
        entry.recorded_at = sqlite3_column_int64(statement, 1);
        found.push_back(std::move(entry));
    }
}

std::set<std::uint64_t> UploadLedger::sizes(std::string_view event_code) const {
    const std::lock_guard lock(mutex_);
    sqlite3_stmt* statement = connection_->sizes.get();
    const ResetOnExit reset(statement);
    bind_text(statement, 1, event_code);
    std::set<std::uint64_t> found;
    for (;;) {
        const int code = sqlite3_step(statement);
        if (code == SQLITE_DONE) return found;
        if (code != SQLITE_ROW) connection_->fail("Cannot read", file_, code);
        found.insert(static_cast<std::uint64_t>(sqlite3_column_int64(statement, 0)));
    }
}

void UploadLedger::record(const LedgerEntry& entry) {
    const std::lock_guard lock(mutex_);
    sqlite3_stmt* statement = connection_->record.get();
    const ResetOnExit reset(statement);
    bind_text(statement, 1, entry.event_code);
    bind_text(statement, 2, entry.name);
    sqlite3_bind_int64(statement, 3, static_cast<sqlite3_int64>(entry.size));
    bind_text(statement, 4, entry.sha256);
    sqlite3_bind_int64(statement, 5, entry.recorded_at);
    const int code = sqlite3_step(statement);
    if (code != SQLITE_DONE) connection_->fail("Cannot write to", file_, code);
}

fs::path default_ledger_file() {
    return get_data_dir() / "upload_ledger.sqlite3";
}

}  // namespace lumora
