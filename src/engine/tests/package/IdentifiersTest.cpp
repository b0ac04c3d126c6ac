/*
 * Runs a table of texts through the identifier predicates and compares each verdict with the
 * expected one. The rows sit on both sides of the length limits and add characters that must be
 * refused.
 */
#include "package/Identifiers.h"

#include <functional>
#include <gtest/gtest.h>

TEST (Identifiers, MatchTheWholeTextWithinTheirLengths)
{
    struct Case
    {
        const char* kind;
        std::function<bool (const std::string&)> check;
        std::string text;
        bool valid;
    };
    // Lengths include the fixed first part. A plugin id takes 8 to 24 characters after zbp_, a
    // param id 32 in total (1 + 31), a preset id 48 and a node id 24. The rows with a trailing
    // newline or a path guard against accepting a text because its beginning fits.
    const Case cases[] = {
        { "plugin", zb::isPluginId, "zbp_" + std::string (8, 'a'), true },
        { "plugin", zb::isPluginId, "zbp_" + std::string (24, '9'), true },
        { "plugin", zb::isPluginId, "zbp_" + std::string (7, 'a'), false },
        { "plugin", zb::isPluginId, "zbp_" + std::string (25, 'a'), false },
        { "plugin", zb::isPluginId, "zbp_abcdefgh\n", false },
        { "plugin", zb::isPluginId, "zbp_abcd/../x", false },
        { "plugin", zb::isPluginId, "ZBP_abcdefgh", false },
        { "version", zb::isVersion, "0.0.0", true },
        { "version", zb::isVersion, "10.20.300", true },
        { "version", zb::isVersion, "1.0.01", false },
        { "version", zb::isVersion, "1.0.0.0", false },
        { "version", zb::isVersion, "1.0.0-beta", false },
        { "param", zb::isParamId, "a" + std::string (31, '_'), true },
        { "param", zb::isParamId, "a" + std::string (32, 'b'), false },
        { "param", zb::isParamId, "_a", false },
        { "param", zb::isParamId, "", false },
        { "preset", zb::isPresetId, "9" + std::string (47, '-'), true },
        { "preset", zb::isPresetId, "a" + std::string (48, 'b'), false },
        { "preset", zb::isPresetId, "-a", false },
        { "preset", zb::isPresetId, "a_b", false },
        { "node", zb::isNodeId, "n" + std::string (23, '0'), true },
        { "node", zb::isNodeId, "n" + std::string (24, '0'), false },
        { "node", zb::isNodeId, "n-1", false },
    };
    // The kind and text are printed because many rows share a predicate.
    for (const auto& c : cases)
        EXPECT_EQ (c.check (c.text), c.valid) << c.kind << " '" << c.text << "'";
}
