#pragma once

// The stand-in cloud library and a sign-in against it for the index, download and sync tests.

#include "Standin.h"

#include "net/auth/AuthManager.h"
#include "net/auth/CredentialStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace juce
{
// JUCE's own single-message dispatch on Linux; the message loop of these tests.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

inline void PrintTo (const StringArray& rows, std::ostream* os)
{
    *os << "[" << rows.joinIntoString ("; ") << "]";
}
} // namespace juce

namespace slottest
{
/** Runs this (the message) thread's loop until the condition holds or the time is up. */
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

/** Runs the message loop for this long. */
inline void pumpFor (int ms)
{
    pumpUntil ([]
               { return false; },
               ms);
}

/** A sign-in manager of its own, signed in at the stand-in issuer, its token kept in memory. */
inline std::shared_ptr<zb::net::AuthManager> signedInAt (const juce::String& base, const juce::String& refreshToken)
{
    zb::net::AuthConfig config;
    config.issuer = base + "/oidc";
    config.apiBase = base;
    config.apiResource = "https://api.zembroline.test";
    config.clientId = "zbtestclient";
    auto services = zb::net::AuthServices::platform();
    auto store = std::make_shared<zb::net::MemoryCredentialStore>();
    if (refreshToken.isNotEmpty())
        store->store (refreshToken);
    services.store = store;
    auto auth = zb::net::AuthManager::create (config, false, services);
    auth->waitForWorkers (10000);
    return auth;
}

inline std::shared_ptr<zb::net::AuthManager> signedInAtStandin (bool signedIn = true)
{
    auto& s = zb::test::Standin::shared();
    return signedInAt (s.url (""), signedIn ? s.control ("auth/issue")["refreshToken"].toString() : juce::String());
}

/** Builds JSON objects in one expression. */
inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}

inline juce::var array (std::initializer_list<juce::var> items)
{
    juce::Array<juce::var> a;
    for (auto& i : items)
        a.add (i);
    return juce::var (a);
}

/** Sets the stand-in library (items replace the earlier list). */
inline juce::var setLibrary (const juce::var& settings)
{
    return zb::test::Standin::shared().control ("library", settings);
}

/** One audio item of the cloud listing. */
inline juce::var audioItem (const juce::String& id, const juce::String& created, const juce::String& title, const juce::String& mime = "audio/mpeg")
{
    return object ({ { "id", id }, { "createdAt", created }, { "mimeType", mime }, { "blobHash", "sha256:" + id + "0123456789" }, { "displayName", title } });
}

/** Rows of a query on the database file through a connection of its own (as another process
    would read them), each row's columns joined by "|". */
inline juce::StringArray readBack (const juce::File& db, const char* sql)
{
    juce::StringArray rows;
    sqlite3* c = nullptr;
    if (sqlite3_open_v2 (db.getFullPathName().toRawUTF8(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2 (c, sql, -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step (s) == SQLITE_ROW)
            {
                juce::StringArray columns;
                for (int i = 0; i < sqlite3_column_count (s); ++i)
                {
                    auto* t = sqlite3_column_text (s, i);
                    columns.add (t == nullptr ? "NULL" : juce::String::fromUTF8 ((const char*) t));
                }
                rows.add (columns.joinIntoString ("|"));
            }
        sqlite3_finalize (s);
    }
    sqlite3_close (c);
    return rows;
}

/** A fresh temporary folder for the fixture's life. */
struct TempDir
{
    TempDir() { root.createDirectory(); }
    ~TempDir() { root.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return root.getChildFile (name); }
    // A unique name: tests run in parallel processes, which a "next free name" would race.
    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zb-library-test-" + juce::Uuid().toString());
};

/** Each test starts with a reset stand-in. */
class StandinLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.startError();
        standin.reset();
        standin.trustCa();
    }

    zb::test::Standin& standin = zb::test::Standin::shared();
};

} // namespace slottest
