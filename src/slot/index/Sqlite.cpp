/*
 * Ties SQLite handles to C++ scopes and turns result codes into booleans. A Statement is prepared
 * once, then bound, stepped and reset for each further row, while a Transaction around the writes
 * undoes them on an early return. After a failed prepare the handle is null, and binding, stepping
 * and resetting report failure. The column readers are for the row that step has just reached with
 * SQLITE_ROW.
 */
#include "slot/index/Sqlite.h"

#include "net/text/ForeignText.h"

#include <sqlite3.h>

namespace zbhost::sql
{
Statement::Statement (sqlite3* connection, const char* text)
    : db (connection)
{
    if (db == nullptr || sqlite3_prepare_v2 (db, text, -1, &handle, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize (handle);
        handle = nullptr;
    }
}

Statement::~Statement()
{
    sqlite3_finalize (handle);
}

bool Statement::bind (int index, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    // sizeInBytes counts the terminating zero, so "abc" measures 4 and binds 3 bytes.
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because the caller's string may be
    // gone when the statement is stepped.
    return handle != nullptr
           && sqlite3_bind_text (handle, index, utf8.getAddress(), (int) utf8.sizeInBytes() - 1, SQLITE_TRANSIENT) == SQLITE_OK;
}

bool Statement::bind (int index, int value)
{
    return handle != nullptr && sqlite3_bind_int (handle, index, value) == SQLITE_OK;
}

bool Statement::bind (int index, double value)
{
    return handle != nullptr && sqlite3_bind_double (handle, index, value) == SQLITE_OK;
}

bool Statement::bind (int index, juce::int64 value)
{
    return handle != nullptr && sqlite3_bind_int64 (handle, index, (sqlite3_int64) value) == SQLITE_OK;
}

int Statement::step()
{
    return handle != nullptr ? sqlite3_step (handle) : SQLITE_MISUSE;
}

bool Statement::run()
{
    for (;;)
    {
        const int rc = step();
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW)
            return false;
    }
}

bool Statement::reset()
{
    if (handle == nullptr)
        return false;
    sqlite3_clear_bindings (handle);
    // sqlite3_reset repeats the error of the last step, so false here can mean that the previous
    // run failed.
    return sqlite3_reset (handle) == SQLITE_OK;
}

juce::String Statement::text (int column) const
{
    const auto* bytes = sqlite3_column_text (handle, column);
    if (bytes == nullptr)
        return {};
    // The length is asked for after the text, because fetching the text may convert the column and
    // change its byte count.
    return zb::net::decodeForeignText (bytes, (size_t) sqlite3_column_bytes (handle, column));
}

double Statement::real (int column) const
{
    return sqlite3_column_double (handle, column);
}

int Statement::integer (int column) const
{
    return sqlite3_column_int (handle, column);
}

juce::int64 Statement::integer64 (int column) const
{
    return (juce::int64) sqlite3_column_int64 (handle, column);
}

bool execute (sqlite3* db, const char* text)
{
    return db != nullptr && sqlite3_exec (db, text, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Transaction::Transaction (sqlite3* connection)
    : db (connection)
{
    open = execute (db, "BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    // When BEGIN failed there is nothing of this object's to undo, and a ROLLBACK could end a
    // transaction someone else began on the connection.
    if (open)
        execute (db, "ROLLBACK");
}

bool Transaction::commit()
{
    if (! open)
        return false;
    if (execute (db, "COMMIT"))
    {
        open = false;
        return true;
    }
    // A failed COMMIT may leave the transaction open (a busy reader); the destructor's
    // ROLLBACK ends it, so the connection is never left inside a transaction.
    if (sqlite3_get_autocommit (db) != 0)
        open = false;
    return false;
}

} // namespace zbhost::sql
