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
    if (n == 2)
        return int16_t(v);
    if (n == 4)
        return int32_t(v);
    return int64_t(v);
}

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
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

std::string PgResult::SqlState() const {
    const char* s = r_ != nullptr ? PQresultErrorField(r_.get(), PG_DIAG_SQLSTATE) : nullptr;
    return s != nullptr ? s : "";
}

std::string PgResult::Message() const {
    return r_ != nullptr ? OneLine(PQresultErrorMessage(r_.get())) : "no result (no memory?)";
}

std::string PgResult::Text(int row, int column) const {
    if (r_ == nullptr || PQgetisnull(r_.get(), row, column))
        return std::string();
    return std::string(PQgetvalue(r_.get(), row, column),
                       size_t(PQgetlength(r_.get(), row, column)));
}

int64_t PgResult::Int(int row, int column) const {
    if (r_ == nullptr || PQgetisnull(r_.get(), row, column))
        return 0;
    const char* v = PQgetvalue(r_.get(), row, column);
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
    return n != nullptr && *n != '\0' ? std::strtoll(n, nullptr, 10) : 0;
}

// ---- parameters ---------------------------------------------------------------------------

PgParams& PgParams::Text(const std::string& value) {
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
    values_.emplace_back();
    null_.push_back(true);
    binary_.push_back(false);
    return *this;
}

// ---- the connection -----------------------------------------------------------------------

bool PgSession::Connect(const std::string& conninfo, std::string& error) {
    prepared_.clear();
    conn_.reset(PQconnectdb(conninfo.c_str()));
    if (conn_ == nullptr) {
        error = "cannot connect to PostgreSQL: no memory";
        return false;
    }
    if (PQstatus(conn_.get()) != CONNECTION_OK || PQsetClientEncoding(conn_.get(), "UTF8") != 0) {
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

PgResult PgSession::Run(const PgStatement& st, const PgParams& params) {
    if (conn_ == nullptr)
        return PgResult();
    if (prepared_.count(st.name) == 0) {
        PgResult made(PQprepare(conn_.get(), st.name, st.sql, 0, nullptr));
        if (!made.Ok())
            return made;
        prepared_.insert(st.name);
    }
    const int n = params.Count();
    const auto count = static_cast<size_t>(n);
    std::vector<const char*> values(count);
    std::vector<int> lengths(count), formats(count);
    for (int i = 0; i < n; ++i) {
        values[size_t(i)] = params.null_[size_t(i)] ? nullptr : params.values_[size_t(i)].data();
        lengths[size_t(i)] = int(params.values_[size_t(i)].size());
        formats[size_t(i)] = params.binary_[size_t(i)] ? 1 : 0;
    }
    return PgResult(PQexecPrepared(conn_.get(), st.name, n, values.data(), lengths.data(),
                                   formats.data(), st.binaryResult ? 1 : 0));
}

PgResult PgSession::Exec(const char* sql) {
    return conn_ != nullptr ? PgResult(PQexec(conn_.get(), sql)) : PgResult();
}

bool PgSession::Command(const char* sql, std::string& error) {
    const PgResult r = Exec(sql);
    if (r.Ok())
        return true;
    error = std::string(sql).substr(0, 40) + ": " + (conn_ != nullptr ? r.Message() : LastError());
    return false;
}

bool IsPostgresUri(const std::string& db) {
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
