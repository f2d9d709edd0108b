// The PostgreSQL migration runner.
#include "archive/pg_schema.h"

namespace vexo::app {

namespace {

const PgStatement kReadVersion{"vexo_schema_read",
                               "SELECT version FROM vexo_schema WHERE component = $1"};
// An upsert: a component's first migration inserts its row, later ones overwrite it.
const PgStatement kWriteVersion{"vexo_schema_write",
                                "INSERT INTO vexo_schema (component, version) VALUES ($1, $2) "
                                "ON CONFLICT (component) DO UPDATE SET version = EXCLUDED.version"};
// Held to the end of the transaction: one migrating server at a time (any key of ours).
constexpr const char* kLock = "SELECT pg_advisory_xact_lock(7602201)";
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS vexo_schema (component text PRIMARY KEY, version integer NOT "
    "NULL)";

// A component without a row is at version 0, so all its steps are still to run; -1 is kept for
// errors.
int ReadVersion(PgSession& s, const char* component, std::string& error) {
    const PgResult r = s.Run(kReadVersion, PgParams().Text(component));
    if (!r.Ok()) {
        error = "reading the schema version: " + r.Message();
        return -1;
    }
    return r.Rows() == 0 ? 0 : int(r.Int(0, 0));
}

bool Steps(PgSession& s, const SchemaComponent& c, std::string& error) {
    // The lock comes first: a server that waited here reads the version only after the other's
    // transaction has ended, and so does not repeat its steps.
    if (!s.Command(kLock, error) || !s.Command(kCreate, error))
        return false;
    const int version = ReadVersion(s, c.name, error);
    if (version < 0)
        return false;
    if (version > c.Version()) {
        error = "the database's " + std::string(c.name) +
                " tables were written by a newer vexo-server (schema " + std::to_string(version) +
                "; this one knows up to " + std::to_string(c.Version()) + ")";
        return false;
    }
    // steps[v] takes the schema from version v to v + 1: with 1 recorded and 3 known, steps[1] and
    // steps[2] run.
    for (int v = version; v < c.Version(); ++v) {
        if (!s.Command(c.steps[size_t(v)], error))
            return false;
    }
    if (version == c.Version())
        return true;
    // Written once, in the same transaction as the steps, so the recorded version and the tables
    // change together or not at all.
    const PgResult w = s.Run(kWriteVersion, PgParams().Text(c.name).Int(c.Version()));
    if (!w.Ok()) {
        error = "writing the schema version: " + w.Message();
        return false;
    }
    return true;
}

}  // namespace

bool MigratePg(PgSession& session, const SchemaComponent& component, std::string& error) {
    if (!session.Command("BEGIN", error))
        return false;
    if (!Steps(session, component, error) || !session.Command("COMMIT", error)) {
        error = std::string(component.name) + " schema: " + error;
        // After a failed statement PostgreSQL refuses further commands until the transaction ends,
        // so this makes the session usable again. It also releases the advisory lock.
        session.Exec("ROLLBACK");
        return false;
    }
    return true;
}

int PgSchemaVersion(PgSession& session, const char* component, std::string& error) {
    // to_regclass gives NULL for a missing table where a plain SELECT from it would fail, so a new
    // database reads as version 0 and nothing is created.
    const PgResult exists = session.Exec("SELECT to_regclass('vexo_schema') IS NOT NULL");
    if (!exists.Ok()) {
        error = "reading the schema version: " + exists.Message();
        return -1;
    }
    if (exists.Text(0, 0) != "t")
        return 0;
    return ReadVersion(session, component, error);
}

}  // namespace vexo::app
