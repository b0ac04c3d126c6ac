#pragma once

#include <juce_core/juce_core.h>

struct sqlite3;
struct sqlite3_stmt;

namespace zbhost::sql
{
/** One prepared statement, finalized when it goes. Every call reports whether SQLite took it;
    nothing here throws. The connection's own mutex is the caller's business. */
class Statement
{
public:
    Statement (sqlite3* db, const char* text);
    ~Statement();

    bool isValid() const noexcept { return handle != nullptr; }

    /** Parameters count from 1. Texts are bound as UTF-8 copies. */
    bool bind (int index, const juce::String& text);
    bool bind (int index, int value);
    bool bind (int index, double value);
    bool bind (int index, juce::int64 value);

    /** SQLITE_ROW, SQLITE_DONE or an error code. */
    int step();

    /** Steps until the statement is done; false on any error. */
    bool run();

    /** Ready for the next row of a batch; the bindings are cleared. */
    bool reset();

    /** Column texts go through the foreign-text decoder: the file is shared with other processes. */
    juce::String text (int column) const;
    double real (int column) const;
    int integer (int column) const;
    juce::int64 integer64 (int column) const;

private:
    sqlite3* db = nullptr;
    sqlite3_stmt* handle = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Statement)
};

/** Runs statements that return no rows; false when any of them fails. */
bool execute (sqlite3* db, const char* text);

/** A write transaction that rolls back unless committed. It begins IMMEDIATE so that the
    busy timeout covers the wait for another process's writer: a deferred transaction that
    upgrades from reading fails at once in WAL mode instead of waiting. */
class Transaction
{
public:
    explicit Transaction (sqlite3* db);
    ~Transaction();

    bool isOpen() const noexcept { return open; }

    /** False (and rolled back) when the commit did not take. */
    bool commit();

private:
    sqlite3* db = nullptr;
    bool open = false;

    JUCE_DECLARE_NON_COPYABLE (Transaction)
};

} // namespace zbhost::sql
