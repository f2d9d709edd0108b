/*
 * Serves accounts over a connection that the store opens and hands to Prepare, which must succeed
 * before the other methods are called. Lookups, inserts and password changes are single
 * statements; a game's two new ratings go through one transaction, so they are stored together or
 * not at all. Each method holds its statement through a guard that makes it reusable on every way
 * out. Failures come back as return values, with the reason in the caller's string.
 */
#include "archive/account_tables.h"

namespace vexo::app {

namespace {

// A statement has to be reset before it can be bound again, and one left in mid-read would keep
// its read transaction open. Clearing the bindings keeps one call's values out of the next.
struct Use {
    sqlite3_stmt* s;
    explicit Use(const Statement& st) : s(st.get()) {}
    ~Use() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

// NULL becomes an empty string. The text is fetched before its byte count, the order SQLite asks
// for, since fetching may convert the value.
std::string Column(sqlite3_stmt* s, int column) {
    const unsigned char* t = sqlite3_column_text(s, column);
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t),
                                      size_t(sqlite3_column_bytes(s, column)))
                        : std::string();
}

// SQLITE_TRANSIENT makes SQLite copy the text at once, so the string need not outlive this call.
bool BindText(sqlite3_stmt* s, int at, const std::string& text) {
    return sqlite3_bind_text(s, at, text.data(), int(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

// Relies on get_ and top_ selecting the same five columns first, in this order; get_ adds the hash
// after them, as column 5.
void ReadEntry(sqlite3_stmt* s, game::AccountEntry& e) {
    e.name = Column(s, 0);
    e.rating.rating = sqlite3_column_double(s, 1);
    e.rating.deviation = sqlite3_column_double(s, 2);
    e.rating.volatility = sqlite3_column_double(s, 3);
    e.games = uint32_t(sqlite3_column_int64(s, 4));
}

}  // namespace

// Gives the connection's latest message, so it must run before another SQLite call replaces it.
std::string SqliteAccountTables::Error(const char* what) const {
    return std::string(what) + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "not open");
}

bool SqliteAccountTables::Prepare(sqlite3* db, std::string& error) {
    // Set first, since Error reads the message through it.
    db_ = db;
    // The chain stops at the first statement that fails, so the message is about that one.
    const bool ok =
        insert_.Prepare(db,
                        "INSERT OR IGNORE INTO accounts (name, folded, hash, created_ms) "
                        "VALUES (?1, ?2, ?3, ?4)") &&
        get_.Prepare(db,
                     "SELECT name, rating, deviation, volatility, games, hash FROM accounts "
                     "WHERE folded = ?1") &&
        setHash_.Prepare(db, "UPDATE accounts SET hash = ?2 WHERE folded = ?1") &&
        setRating_.Prepare(db,
                           "UPDATE accounts SET rating = ?2, deviation = ?3, volatility = ?4, "
                           "games = games + 1 WHERE folded = ?1 AND games = ?5") &&
        top_.Prepare(db,
                     "SELECT name, rating, deviation, volatility, games FROM accounts "
                     "WHERE games > 0 ORDER BY rating DESC, id LIMIT ?1") &&
        names_.Prepare(db, "SELECT folded FROM accounts") &&
        begin_.Prepare(db, "BEGIN IMMEDIATE") && commit_.Prepare(db, "COMMIT") &&
        rollback_.Prepare(db, "ROLLBACK");
    if (!ok)
        error = Error("preparing the account statements");
    return ok;
}

// Appends to `out` without clearing it; after a failure the names read so far are still in it.
bool SqliteAccountTables::FoldedNames(std::vector<std::string>& out, std::string& error) {
    Use use(names_);
    int rc;
    while ((rc = sqlite3_step(use.s)) == SQLITE_ROW)
        out.push_back(Column(use.s, 0));
    if (rc != SQLITE_DONE) {
        error = Error("reading the accounts");
        return false;
    }
    return true;
}

int SqliteAccountTables::Insert(const std::string& name, const std::string& folded,
                                const std::string& hash, int64_t nowMs, std::string& error) {
    Use use(insert_);
    if (!BindText(use.s, 1, name) || !BindText(use.s, 2, folded) || !BindText(use.s, 3, hash) ||
        sqlite3_bind_int64(use.s, 4, nowMs) != SQLITE_OK || sqlite3_step(use.s) != SQLITE_DONE) {
        error = Error("writing an account");
        return -1;
    }
    // OR IGNORE turns a taken folded name into zero changed rows instead of an error: with "Anna"
    // stored under "anna", a second insert under "anna" returns 0.
    return sqlite3_changes(db_) == 1 ? 1 : 0;
}

bool SqliteAccountTables::Get(const std::string& folded, AccountRow& out, bool& found,
                              std::string& error) {
    Use use(get_);
    if (!BindText(use.s, 1, folded)) {
        error = Error("reading an account");
        return false;
    }
    const int rc = sqlite3_step(use.s);
    // An unknown name is no failure: the result is true, `found` is false and `out` stays as it
    // was.
    found = rc == SQLITE_ROW;
    if (found) {
        ReadEntry(use.s, out.entry);
        out.hash = Column(use.s, 5);
    } else if (rc != SQLITE_DONE) {
        error = Error("reading an account");
        return false;
    }
    return true;
}

bool SqliteAccountTables::SetHash(const std::string& folded, const std::string& hash,
                                  std::string& error) {
    Use use(setHash_);
    // An UPDATE counts the rows it matches, even if the value stays the same, so anything but 1
    // means there is no such account.
    if (!BindText(use.s, 1, folded) || !BindText(use.s, 2, hash) ||
        sqlite3_step(use.s) != SQLITE_DONE || sqlite3_changes(db_) != 1) {
        error = Error("changing a password");
        return false;
    }
    return true;
}

bool SqliteAccountTables::SetRating(const std::string& folded, uint32_t games,
                                    const game::Rating& r, std::string& error) {
    Use use(setRating_);
    if (!BindText(use.s, 1, folded) || sqlite3_bind_double(use.s, 2, r.rating) != SQLITE_OK ||
        sqlite3_bind_double(use.s, 3, r.deviation) != SQLITE_OK ||
        sqlite3_bind_double(use.s, 4, r.volatility) != SQLITE_OK ||
        sqlite3_bind_int64(use.s, 5, games) != SQLITE_OK || sqlite3_step(use.s) != SQLITE_DONE) {
        error = Error("writing a rating");
        return false;
    }
    // `games` is the count the new rating was worked out from. If it was 12 and another game has
    // since made it 13, the WHERE matches no row and the newer rating stays.
    if (sqlite3_changes(db_) != 1) {
        error = "writing a rating: the account was rated meanwhile";
        return false;
    }
    return true;
}

bool SqliteAccountTables::SetRatings(const std::string& blackFolded, uint32_t blackGames,
                                     const game::Rating& black, const std::string& whiteFolded,
                                     uint32_t whiteGames, const game::Rating& white,
                                     std::string& error) {
    {
        // BEGIN IMMEDIATE takes the write lock now, so a busy file is noticed before either rating
        // is touched.
        Use b(begin_);
        if (sqlite3_step(b.s) != SQLITE_DONE) {
            error = Error("starting a rating");
            return false;
        }
    }
    // If White's update fails, Black's is rolled back too. One account on both sides with one
    // count fails as well: the first update raises `games`, and the second no longer matches.
    const bool ok = SetRating(blackFolded, blackGames, black, error) &&
                    SetRating(whiteFolded, whiteGames, white, error);
    Use end(ok ? commit_ : rollback_);
    // A failing rollback adds nothing: the error from SetRating is kept.
    if (sqlite3_step(end.s) != SQLITE_DONE && ok) {
        error = Error("committing a rating");
        return false;
    }
    return ok;
}

bool SqliteAccountTables::Top(unsigned count, std::vector<game::AccountEntry>& out,
                              std::string& error) {
    Use use(top_);
    if (sqlite3_bind_int(use.s, 1, int(count)) != SQLITE_OK) {
        error = Error("reading the top list");
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(use.s)) == SQLITE_ROW) {
        out.emplace_back();
        ReadEntry(use.s, out.back());
    }
    if (rc != SQLITE_DONE) {
        error = Error("reading the top list");
        return false;
    }
    return true;
}

}  // namespace vexo::app
