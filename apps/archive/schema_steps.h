// The schema of a store, in components ("archive", "accounts", "journal", ...): each has
// an ordered list of migration steps, and the table vexo_schema(component, version) of
// the database says how many of them it has been through. The runners (the SQLite one in
// archive_store.h, the PostgreSQL one in pg_schema.h) take a component from its version
// to the last step in one transaction, and refuse a database a newer program wrote.
#pragma once

#include <vector>

namespace vexo::app {

// One component's migrations: steps[i] takes it from version i to i + 1. A step is
// constant SQL of ours (one or more statements); it never holds a value from outside.
struct SchemaComponent {
    const char* name;
    std::vector<const char*> steps;
    int Version() const { return int(steps.size()); }  // the version this build writes
};

}  // namespace vexo::app
