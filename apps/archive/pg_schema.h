// Migrations of a PostgreSQL store (schema_steps.h): usable by any component, the
// cluster's included.
#pragma once

#include <string>

#include "archive/pg_session.h"
#include "archive/schema_steps.h"

namespace vexo::app {

// Takes `component` to its last step in one transaction, under an advisory lock so that
// servers starting together migrate one after the other: false with the reason (nothing
// changed) when a step fails or the database is of a newer version than this build knows.
bool MigratePg(PgSession& session, const SchemaComponent& component, std::string& error);

// The version of `component` recorded in the database (0 when none); -1 on an error.
int PgSchemaVersion(PgSession& session, const char* component, std::string& error);

}  // namespace vexo::app
