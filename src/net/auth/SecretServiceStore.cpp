#include "net/auth/CredentialStore.h"

#include "net/text/ForeignText.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>

namespace zb::net
{
namespace
{
    // Stored attributes are a file format of sorts: every build and every instance finds the one
    // entry by them, so they never change.
    constexpr const char* targetName = "Zembroline Plugin";
    constexpr const char* userName = "refresh_token";

    const SecretSchema* schema()
    {
        // The schema name is not matched, so an entry written by another build or by a tool that
        // knows only the two attributes is still found.
        static const SecretSchema s { "com.zembroline.Credential",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      { { "target", SECRET_SCHEMA_ATTRIBUTE_STRING },
                                        { "user", SECRET_SCHEMA_ATTRIBUTE_STRING },
                                        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr };
        return &s;
    }

    struct ErrorHolder
    {
        GError* error = nullptr;
        ~ErrorHolder()
        {
            if (error != nullptr)
                g_error_free (error);
        }
    };

    bool sessionBusConfigured()
    {
        // Without an address libsecret would try to autolaunch a bus of its own; a store that
        // lives only as long as that bus is no better than memory and leaves a daemon behind.
        if (const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != 0)
            return true;

        if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0)
            return juce::File (juce::String::fromUTF8 (runtime)).getChildFile ("bus").exists();

        return false;
    }
} // namespace

bool SecretServiceStore::isReachable()
{
    if (! sessionBusConfigured())
        return false;

    ErrorHolder e;
    gchar* found = secret_password_lookup_sync (schema(), nullptr, &e.error, "target", targetName, "user", userName, nullptr);

    if (found != nullptr)
        secret_password_free (found);

    return e.error == nullptr;
}

StoredToken SecretServiceStore::load()
{
    std::lock_guard<std::mutex> guard (lock);
    ErrorHolder e;
    gchar* found = secret_password_lookup_sync (schema(), nullptr, &e.error, "target", targetName, "user", userName, nullptr);

    if (e.error != nullptr)
    {
        if (found != nullptr)
            secret_password_free (found);

        return { StoredToken::Status::unreadable, {} };
    }

    if (found == nullptr)
        return {};

    // Any program of the session may have written the entry.
    auto token = decodeForeignText (found, strlen (found));
    secret_password_free (found);

    if (token.isEmpty())
        return {};

    return { StoredToken::Status::found, token };
}

bool SecretServiceStore::store (const juce::String& refreshToken)
{
    std::lock_guard<std::mutex> guard (lock);
    ErrorHolder e;
    const bool ok = secret_password_store_sync (schema(),
                                                SECRET_COLLECTION_DEFAULT,
                                                targetName,
                                                refreshToken.toRawUTF8(),
                                                nullptr,
                                                &e.error,
                                                "target",
                                                targetName,
                                                "user",
                                                userName,
                                                nullptr);
    return ok && e.error == nullptr;
}

bool SecretServiceStore::clear()
{
    std::lock_guard<std::mutex> guard (lock);
    ErrorHolder e;
    secret_password_clear_sync (schema(), nullptr, &e.error, "target", targetName, "user", userName, nullptr);

    // FALSE without an error only means there was nothing to delete.
    return e.error == nullptr;
}

} // namespace zb::net
