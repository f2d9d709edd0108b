// A thin RAII layer over libpq for vexo-server's PostgreSQL store: a connection, its
// statements prepared by name on first use (again after a reconnect), parameters as text
// or binary, and results. SQL text is only ever a constant of ours: every value goes as
// a parameter.
//
// Threads: a PgSession is used by one thread at a time (the caller's lock); a PgResult
// may move to another thread.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vexo::app {

// Owns one PGresult.
class PgResult {
  public:
    PgResult() = default;
    explicit PgResult(PGresult* r) : r_(r) {}
    bool Ok() const;  // a command or a query that succeeded
    ExecStatusType Status() const {
        return r_ != nullptr ? PQresultStatus(r_.get()) : PGRES_FATAL_ERROR;
    }
    // The SQLSTATE of a failure ("" when none), and its message.
    std::string SqlState() const;
    std::string Message() const;
    int Rows() const { return r_ != nullptr ? PQntuples(r_.get()) : 0; }
    bool IsNull(int row, int column) const { return PQgetisnull(r_.get(), row, column) != 0; }
    // A text column as it came (binary columns: the raw bytes).
    std::string Text(int row, int column) const;
    // A column read as an integer or a float (text format); 0 when null or not a number.
    int64_t Int(int row, int column) const;
    double Real(int row, int column) const;
    // A bytea column in binary format (the statement asked for binary results).
    std::vector<uint8_t> Bytes(int row, int column) const;
    // Rows a command changed ("INSERT 0 3": 3).
    int64_t Changed() const;
    PGresult* get() const { return r_.get(); }

  private:
    struct Free {
        void operator()(PGresult* r) const { PQclear(r); }
    };
    std::unique_ptr<PGresult, Free> r_;
};

// The values of one execution, in order ($1, $2, ...).
class PgParams {
  public:
    PgParams& Text(const std::string& value);
    PgParams& Int(int64_t value);
    PgParams& Real(double value);
    // Sent in binary (a bytea parameter).
    PgParams& Bytes(const uint8_t* data, size_t length);
    PgParams& Null();
    int Count() const { return int(values_.size()); }

  private:
    friend class PgSession;
    std::vector<std::string> values_;
    std::vector<bool> null_, binary_;
};

// A statement of ours: a name unique in the program, its SQL with $1..$n, and whether
// its result columns come in binary (for bytea).
struct PgStatement {
    const char* name;
    const char* sql;
    bool binaryResult = false;
};

// One statement of a pipeline and its values.
struct PgCall {
    const PgStatement* statement = nullptr;
    PgParams params;
};

// One connection to the database.
class PgSession {
  public:
    PgSession() = default;
    ~PgSession() = default;
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;
    PgSession(PgSession&&) = default;
    PgSession& operator=(PgSession&&) = default;

    // Connects with a libpq connection string or URI (sslmode and the other fields as
    // libpq reads them); false with the reason in `error` (never the password).
    bool Connect(const std::string& conninfo, std::string& error);
    // Connected and the last command did not find the connection broken.
    bool Ok() const { return conn_ != nullptr && PQstatus(conn_.get()) == CONNECTION_OK; }
    // Runs a prepared statement (prepared on this connection at its first use).
    PgResult Run(const PgStatement& st, const PgParams& params = PgParams());
    // Sends the statements in one round trip (libpq's pipeline mode, one sync after the
    // last): they run as one transaction, committed after the last one unless one fails,
    // which skips the rest (PGRES_PIPELINE_ABORTED) and rolls it all back. One result per
    // statement, in order; false with `error` when the connection failed on the way (it
    // is closed then: Ok() turns false, and whether the commit happened is unknown).
    bool RunPipeline(const std::vector<PgCall>& calls, std::vector<PgResult>& results,
                     std::string& error);
    // Runs a constant command without parameters (BEGIN, COMMIT, DDL of a migration).
    PgResult Exec(const char* sql);
    // Runs one of BEGIN/COMMIT/ROLLBACK, or another constant command: false with `error`.
    bool Command(const char* sql, std::string& error);
    // The descriptor to wait on (poll) for notifications; -1 when not connected.
    int Socket() const { return conn_ != nullptr ? PQsocket(conn_.get()) : -1; }
    // Reads what the server sent and appends every notification (after LISTEN) as its
    // channel and payload; false when the connection broke.
    bool TakeNotifications(std::vector<std::pair<std::string, std::string>>& out);
    // The connection's last error message, one line.
    std::string LastError() const;
    PGconn* get() const { return conn_.get(); }

  private:
    // Prepares the statement on this connection unless it is already; false with the
    // database's answer in `failure`.
    bool Prepare(const PgStatement& st, PgResult& failure);
    // The values of one execution as libpq takes them (pointing into `params`).
    struct Bound;
    static Bound Bind(const PgParams& params);
    // Closes a connection whose state a failed pipeline left unknown.
    bool Fail(const std::string& what, std::string& error);
    struct Finish {
        void operator()(PGconn* c) const { PQfinish(c); }
    };
    std::unique_ptr<PGconn, Finish> conn_;
    std::set<std::string> prepared_;  // names prepared on this connection
};

// True when the text names a PostgreSQL database (postgresql:// or postgres://) rather
// than an SQLite file.
bool IsPostgresUri(const std::string& db);

// A connection string with any password taken out, for the log.
std::string RedactedConninfo(const std::string& conninfo);

}  // namespace vexo::app
