// The libpq layer: connections, statements prepared by name, parameters and results.
#include "archive/pg_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexo::app {

namespace {

// A big-endian integer of 2, 4 or 8 bytes (a binary result column).
int64_t BigEndian(const char* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | uint8_t(p[i]);
    // The narrowing cast at the column's own width restores the sign: the bytes FF FE give v =
    // 65534, which as int16_t is -2. Without it a negative smallint or integer would come back as
    // a large positive number.
    if (n == 2)
        return int16_t(v);
    if (n == 4)
        return int32_t(v);
    return int64_t(v);
}

// Makes a libpq message fit one log line: trailing newlines and spaces go, inner newlines become
// spaces, and null gives an empty string. "ERROR: x\nDETAIL: y\n" becomes "ERROR: x DETAIL: y".
std::string OneLine(const char* text) {
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    for (char& c : s) {
        if (c == '\n')
            c = ' ';
    }
    return s;
}

}  // namespace

// ---- results ------------------------------------------------------------------------------

bool PgResult::Ok() const {
    const ExecStatusType s = Status();
    // Any other status counts as a failure, including a pipeline's aborted and sync results. An
    // empty PgResult does too, since Status() reports it as a fatal error.
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

std::string PgResult::SqlState() const {
    // The field is null for a success and for errors libpq raises itself, such as a lost
    // connection, so an empty string does not prove that the statement worked.
    const char* s = r_ != nullptr ? PQresultErrorField(r_.get(), PG_DIAG_SQLSTATE) : nullptr;
    return s != nullptr ? s : "";
}

std::string PgResult::Message() const {
    // Run and Exec also return an empty result when there is no connection, so it gets a fixed
    // text here instead of a null dereference.
    return r_ != nullptr ? OneLine(PQresultErrorMessage(r_.get())) : "no result (no memory?)";
}

std::string PgResult::Text(int row, int column) const {
    if (r_ == nullptr || PQgetisnull(r_.get(), row, column))
        return std::string();
    // The length comes from libpq and not from a search for the ending zero, so binary values that
    // hold zero bytes stay whole. A NULL column and an empty string look alike here; IsNull tells
    // them apart.
    return std::string(PQgetvalue(r_.get(), row, column),
                       size_t(PQgetlength(r_.get(), row, column)));
}

int64_t PgResult::Int(int row, int column) const {
    if (r_ == nullptr || PQgetisnull(r_.get(), row, column))
        return 0;
    const char* v = PQgetvalue(r_.get(), row, column);
    // Format 1 is binary, where the length alone tells smallint, integer and bigint apart. Any
    // other width gives 0.
    if (PQfformat(r_.get(), column) == 1) {
        const int n = PQgetlength(r_.get(), row, column);
        return n == 2 || n == 4 || n == 8 ? BigEndian(v, n) : 0;
    }
    return std::strtoll(v, nullptr, 10);
}

double PgResult::Real(int row, int column) const {
    if (r_ == nullptr || PQgetisnull(r_.get(), row, column))
        return 0;
    const char* v = PQgetvalue(r_.get(), row, column);
    if (PQfformat(r_.get(), column) == 1 && PQgetlength(r_.get(), row, column) == 8) {
        // The wire order is big-endian, so the bits are assembled as an integer first and then
        // copied into the double: 3F F0 followed by six zero bytes gives 1.0 on any host byte
        // order.
        const uint64_t bits = uint64_t(BigEndian(v, 8));
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    return std::strtod(v, nullptr);
}

std::vector<uint8_t> PgResult::Bytes(int row, int column) const {
    if (r_ == nullptr || PQgetisnull(r_.get(), row, column))
        return {};
    const auto* v = reinterpret_cast<const uint8_t*>(PQgetvalue(r_.get(), row, column));
    if (PQfformat(r_.get(), column) == 1)
        return std::vector<uint8_t>(v, v + PQgetlength(r_.get(), row, column));
    // In text format the server sends bytea escaped, so "\x0102" decodes to two bytes. libpq
    // allocates the decoded copy, which must go back through PQfreemem once the vector has its
    // own.
    size_t n = 0;
    unsigned char* raw = PQunescapeBytea(v, &n);
    if (raw == nullptr)
        return {};
    std::vector<uint8_t> out(raw, raw + n);
    PQfreemem(raw);
    return out;
}

int64_t PgResult::Changed() const {
    const char* n = r_ != nullptr ? PQcmdTuples(r_.get()) : nullptr;
    // libpq gives an empty string for commands that carry no row count, such as BEGIN, and that
    // reads as 0.
    return n != nullptr && *n != '\0' ? std::strtoll(n, nullptr, 10) : 0;
}

// ---- parameters ---------------------------------------------------------------------------

PgParams& PgParams::Text(const std::string& value) {
    // The three vectors grow together: index i in each of them describes parameter $i+1. An adder
    // that skipped one would shift the flags of every later value.
    values_.push_back(value);
    null_.push_back(false);
    binary_.push_back(false);
    return *this;
}

PgParams& PgParams::Int(int64_t value) {
    return Text(std::to_string(value));
}

PgParams& PgParams::Real(double value) {
    // Seventeen digits: the double comes back bit for bit.
    char text[40];
    // 0.1 is sent as 0.10000000000000001. The longest output, with sign, point and a three-digit
    // exponent, is 24 characters, so the buffer has room to spare.
    std::snprintf(text, sizeof text, "%.17g", value);
    return Text(text);
}

PgParams& PgParams::Bytes(const uint8_t* data, size_t length) {
    values_.emplace_back(reinterpret_cast<const char*>(data), length);
    null_.push_back(false);
    binary_.push_back(true);
    return *this;
}

PgParams& PgParams::Null() {
    // An empty placeholder keeps the numbering of the later parameters. Bind sees the null flag
    // and passes a null pointer, which makes it an SQL NULL and not an empty string.
    values_.emplace_back();
    null_.push_back(true);
    binary_.push_back(false);
    return *this;
}

// ---- the connection -----------------------------------------------------------------------

bool PgSession::Connect(const std::string& conninfo, std::string& error) {
    // Prepared statements live in the server's session, so the names from an earlier connection
    // mean nothing on the new one. If they stayed, Prepare would skip them and the executions
    // would fail.
    prepared_.clear();
    // Defaults the string may override (it is read after them): a database that does not
    // answer is given up in seconds, not after the kernel's minutes, so that the store
    // says it cannot write and tries again.
    const char* const keys[] = {"connect_timeout",
                                "tcp_user_timeout",
                                "keepalives_idle",
                                "keepalives_interval",
                                "keepalives_count",
                                "dbname",
                                nullptr};
    // connect_timeout is in seconds but tcp_user_timeout in milliseconds, so both mean ten
    // seconds. An idle connection is probed after 5 seconds, then given up after 3 probes 2
    // seconds apart, about 11 seconds in all.
    const char* const values[] = {"10", "10000", "5", "2", "3", conninfo.c_str(), nullptr};
    // The final 1 lets libpq expand dbname as a whole connection string or URI. Fields found in it
    // replace those listed before it, which is why dbname comes last.
    conn_.reset(PQconnectdbParams(keys, values, 1));
    if (conn_ == nullptr) {
        error = "cannot connect to PostgreSQL: no memory";
        return false;
    }
    // libpq returns a connection object for a failed attempt too, so the status decides. The
    // encoding is set here so that text travels as UTF-8 whatever the database's default.
    if (PQstatus(conn_.get()) != CONNECTION_OK || PQsetClientEncoding(conn_.get(), "UTF8") != 0) {
        // The message is built before the reset, because LastError reads it from the connection
        // object.
        error = "cannot connect to PostgreSQL (" + RedactedConninfo(conninfo) + "): " + LastError();
        conn_.reset();
        return false;
    }
    // Notices (a table that exists already, ...) are not ours to print.
    PQsetNoticeProcessor(
        conn_.get(), [](void*, const char*) {}, nullptr);
    return true;
}

std::string PgSession::LastError() const {
    return conn_ != nullptr ? OneLine(PQerrorMessage(conn_.get())) : "not connected";
}

bool PgSession::Prepare(const PgStatement& st, PgResult& failure) {
    // Only the name is compared, never the SQL: a second statement under the same name would run
    // the first one's text.
    if (prepared_.count(st.name) != 0)
        return true;
    // No parameter types are given, so the server infers them from the SQL. This is what lets
    // numbers go as text.
    PgResult made(PQprepare(conn_.get(), st.name, st.sql, 0, nullptr));
    if (!made.Ok()) {
        failure = std::move(made);
        return false;
    }
    // Recorded only after success, so a statement that failed to prepare is tried again at its
    // next use.
    prepared_.insert(st.name);
    return true;
}

struct PgSession::Bound {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
};

PgSession::Bound PgSession::Bind(const PgParams& params) {
    Bound b;
    for (size_t i = 0; i < params.values_.size(); ++i) {
        // These pointers lead into the strings of `params`, which must outlive the libpq call that
        // takes them. libpq reads text values up to their ending zero and uses the lengths for
        // binary ones.
        b.values.push_back(params.null_[i] ? nullptr : params.values_[i].data());
        b.lengths.push_back(int(params.values_[i].size()));
        b.formats.push_back(params.binary_[i] ? 1 : 0);
    }
    return b;
}

PgResult PgSession::Run(const PgStatement& st, const PgParams& params) {
    if (conn_ == nullptr)
        return PgResult();
    PgResult failure;
    // A failed preparation is returned as if it were the execution's result, so the caller has one
    // place to look for the error.
    if (!Prepare(st, failure))
        return failure;
    const Bound b = Bind(params);
    return PgResult(PQexecPrepared(conn_.get(), st.name, params.Count(), b.values.data(),
                                   b.lengths.data(), b.formats.data(), st.binaryResult ? 1 : 0));
}

bool PgSession::Fail(const std::string& what, std::string& error) {
    // The text is taken before the connection is dropped. The return value is false in every case,
    // so callers can return this call directly.
    error = what + ": " + LastError();
    conn_.reset();
    prepared_.clear();
    return false;
}

bool PgSession::RunPipeline(const std::vector<PgCall>& calls, std::vector<PgResult>& results,
                            std::string& error) {
    results.clear();
    if (conn_ == nullptr) {
        error = "not connected";
        return false;
    }
    // Prepared first, each in a round trip of its own, once per connection.
    for (const PgCall& c : calls) {
        // PQprepare waits for its answer, which libpq does not allow in pipeline mode, so this
        // loop must end before that mode is entered.
        PgResult failure;
        if (!Prepare(*c.statement, failure)) {
            // If the connection still stands, the server only refused this statement: none of the
            // calls has been sent and the session stays usable. Otherwise it is closed.
            if (!Ok())
                return Fail("preparing", error);
            error = "preparing " + std::string(c.statement->name) + ": " + failure.Message();
            return false;
        }
    }
    PGconn* conn = conn_.get();
    if (PQenterPipelineMode(conn) == 0)
        return Fail("entering pipeline mode", error);
    for (const PgCall& c : calls) {
        // The bound arrays may go at the end of each turn, since libpq copies the values into its
        // own output buffer.
        const Bound b = Bind(c.params);
        if (PQsendQueryPrepared(conn, c.statement->name, c.params.Count(), b.values.data(),
                                b.lengths.data(), b.formats.data(),
                                c.statement->binaryResult ? 1 : 0) == 0)
            return Fail("sending", error);
    }
    // The sync ends the implicit transaction and flushes the buffer; the server commits when it
    // reaches it.
    if (PQpipelineSync(conn) == 0)
        return Fail("sending", error);
    // Each statement's result is followed by a null; the sync's closes the pipeline.
    for (size_t i = 0; i < calls.size(); ++i) {
        PGresult* r = PQgetResult(conn);
        if (r == nullptr)
            return Fail("reading", error);
        // A statement's own failure is stored like a success, and the function still returns true.
        // If the second of three fails, the results are OK, an error and an aborted one, so the
        // caller must check each.
        results.emplace_back(r);
        if (PGresult* extra = PQgetResult(conn)) {
            PQclear(extra);
            return Fail("reading", error);
        }
    }
    const PgResult sync(PQgetResult(conn));
    if (sync.Status() != PGRES_PIPELINE_SYNC || PQexitPipelineMode(conn) == 0)
        return Fail("reading", error);
    return true;
}

PgResult PgSession::Exec(const char* sql) {
    return conn_ != nullptr ? PgResult(PQexec(conn_.get(), sql)) : PgResult();
}

bool PgSession::Command(const char* sql, std::string& error) {
    const PgResult r = Exec(sql);
    if (r.Ok())
        return true;
    // The first 40 characters of the SQL are enough to tell which command failed. Without a
    // connection the result is empty, so LastError gives the reason instead.
    error = std::string(sql).substr(0, 40) + ": " + (conn_ != nullptr ? r.Message() : LastError());
    return false;
}

bool PgSession::TakeNotifications(std::vector<std::pair<std::string, std::string>>& out) {
    if (conn_ == nullptr || PQconsumeInput(conn_.get()) == 0)
        return false;
    // PQnotifies only hands out what PQconsumeInput has already read. All of it is drained here,
    // because a later poll on the socket would not wake for notifications already in memory.
    while (PGnotify* n = PQnotifies(conn_.get())) {
        out.emplace_back(n->relname != nullptr ? n->relname : "",
                         n->extra != nullptr ? n->extra : "");
        PQfreemem(n);
    }
    return true;
}

bool IsPostgresUri(const std::string& db) {
    // rfind from position 0 is a prefix test. A "host=... dbname=..." string is valid for libpq
    // but does not match, so OpenStore takes it for a file path.
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::string RedactedConninfo(const std::string& conninfo) {
    char* why = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &why);
    if (options == nullptr) {
        std::string text = "a connection string libpq cannot read";
        if (why != nullptr) {
            text += ": " + OneLine(why);
            PQfreemem(why);
        }
        return text;
    }
    std::string text;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr || *o->val == '\0')
            continue;
        const std::string key = o->keyword;
        if (key == "host" || key == "hostaddr" || key == "port" || key == "dbname" ||
            key == "user" || key == "sslmode")
            text += (text.empty() ? "" : " ") + key + "=" + o->val;
    }
    PQconninfoFree(options);
    return text;
}

}  // namespace vexo::app
