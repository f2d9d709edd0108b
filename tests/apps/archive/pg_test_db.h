// The tests' PostgreSQL server (tests/support/pg_server.sh, started by ctest's vexo_pg
// fixture): a fresh database per test, and a way to restart the server under a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "archive/pg_session.h"

namespace vexo::testing {

// The fixture's folder (VEXO_TEST_PG_DIR), or "" when the tests run without one.
inline std::string PgDir() {
    const char* dir = std::getenv("VEXO_TEST_PG_DIR");
    return dir != nullptr ? dir : "";
}

inline std::string PgFileLine(const std::string& name) {
    std::ifstream in(PgDir() + "/" + name);
    std::string line;
    std::getline(in, line);
    return line;
}

// The server's connection string to its postgres database ("" without a server).
inline std::string PgServerConninfo() {
    return PgDir().empty() ? std::string() : PgFileLine("conninfo");
}

// Makes (again) an empty database `name` (letters, digits and _: a name of the test's) and
// returns its connection string; "" when it cannot.
inline std::string FreshPgDatabase(const std::string& name) {
    const std::string server = PgServerConninfo();
    if (server.empty())
        return "";
    app::PgSession s;
    std::string error;
    if (!s.Connect(server, error)) {
        ADD_FAILURE() << error;
        return "";
    }
    // A database name cannot be a parameter; this one is the test's own constant.
    const std::string drop = "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)";
    const std::string make = "CREATE DATABASE " + name;
    if (!s.Command(drop.c_str(), error) || !s.Command(make.c_str(), error)) {
        ADD_FAILURE() << error;
        return "";
    }
    return server + " dbname=" + name;
}

// The same database as a postgresql:// URI over loopback TCP.
inline std::string PgUri(const std::string& name) {
    return "postgresql://postgres@127.0.0.1:" + PgFileLine("port") + "/" + name +
           "?sslmode=disable";
}

// Stops the server at once, as a crash would, and starts it again (a few hundred ms).
inline bool RestartPgServer() {
    const std::string command =
        std::string(VEXO_PG_SERVER_SCRIPT) + " restart " + PgDir() + " >/dev/null";
    return std::system(command.c_str()) == 0;
}

inline bool KillPgServer() {
    const std::string command =
        std::string(VEXO_PG_SERVER_SCRIPT) + " kill " + PgDir() + " >/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace vexo::testing

// Skips a PostgreSQL test when ctest's fixture is not there (the binary run by hand).
#define VEXO_NEED_PG()                                                       \
    do {                                                                     \
        if (vexo::testing::PgDir().empty())                                  \
            GTEST_SKIP() << "no PostgreSQL server (VEXO_TEST_PG_DIR unset)"; \
    } while (0)
