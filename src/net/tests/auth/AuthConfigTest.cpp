/*
 * Checks how the configuration combines environment variables with its built-in defaults.
 * ScopedEnv sets variables for one block and unsets them when the block ends, so fromEnvironment()
 * has to be called while it is alive.
 */
#include <net/auth/AuthConfig.h>

#include <gtest/gtest.h>

using namespace zb;

namespace
{
// Applies the listed values on construction and unsets every listed name on destruction. A null
// value unsets the variable, while "" sets it to empty, which is a different case for the code
// under test.
struct ScopedEnv
{
    explicit ScopedEnv (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (auto& [name, value] : values)
        {
            // Just the pointer is kept, so the names must outlive this object, as string literals
            // do.
            names.push_back (name);

            if (value == nullptr)
                unsetenv (name);
            else
                setenv (name, value, 1);
        }
    }

    ~ScopedEnv()
    {
        for (auto* name : names)
            unsetenv (name);
    }

    std::vector<const char*> names;
};

TEST (AuthConfig, takesNonEmptyEnvironmentValuesOverTheBuiltInDefaults)
{
    const auto defaults = net::AuthConfig::defaults();
    EXPECT_TRUE (defaults.issuer.startsWith ("https://"));
    EXPECT_FALSE (defaults.issuer.contains ("127.0.0.1")) << "defaults name the maker's hosts";
    EXPECT_FALSE (defaults.clientId.isEmpty());
    EXPECT_EQ (defaults.scope, "openid profile email offline_access");

    {
        ScopedEnv env ({ { "ZEMBROLINE_LOGTO_CLIENT_ID", "abc123" },
                         { "ZEMBROLINE_LOGTO_ISSUER", "" },
                         { "ZEMBROLINE_API_RESOURCE", " https://r.example " },
                         { "ZEMBROLINE_API_BASE", "https://api.example.com//" } });
        auto c = net::AuthConfig::fromEnvironment();
        EXPECT_EQ (c.clientId, "abc123");
        EXPECT_EQ (c.issuer, defaults.issuer) << "an empty variable keeps the default";
        EXPECT_EQ (c.apiResource, " https://r.example ") << "values are taken unchanged";
        EXPECT_EQ (c.apiBase, "https://api.example.com") << "every trailing slash goes";
    }

    {
        // With the variables absent, rather than empty, the defaults must come through too.
        ScopedEnv env ({ { "ZEMBROLINE_LOGTO_CLIENT_ID", nullptr }, { "ZEMBROLINE_API_BASE", nullptr } });
        auto c = net::AuthConfig::fromEnvironment();
        EXPECT_EQ (c.clientId, defaults.clientId);
        EXPECT_EQ (c.apiBase, defaults.apiBase);
    }
}

} // namespace
