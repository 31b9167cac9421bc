// The console's own route, MY-ADD.HAD, written once from the second section's route after a
// BBS connection: only when it is missing or holds no route, never over one, and whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "host_files.h"
#include "store/own_route.h"
#include "test_root.h"

namespace meridian {
namespace {

// PBBS.CNF with `secondSectionLines` lines after the marker, line 21 being `route`.
std::string configWithRoute(const std::string& route, int secondSectionLines = 30) {
    std::string text = "first section\r\n*** EOF\r\n";
    for (int n = 1; n <= secondSectionLines; ++n) text += (n == 21 ? route : "line " + std::to_string(n)) + "\r\n";
    return text;
}

TEST(OwnRoute, WrittenFromTheForwarderSectionOnlyWhenTheConsoleHasNone) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // MY-ADD.HAD; nullopt: missing
        std::optional<std::string> config;  // PBBS.CNF; nullopt: missing
        bool written;
        std::optional<std::string> after;
    } cases[] = {
        {"missing", std::nullopt, configWithRoute("#NCA.CA.USA.NA"), true, "#NCA.CA.USA.NA\r\n"},
        {"empty", "", configWithRoute("#NCA.CA.USA.NA"), true, "#NCA.CA.USA.NA\r\n"},
        {"blank line", "   \r\n", configWithRoute("#NCA.CA.USA.NA"), true, "#NCA.CA.USA.NA\r\n"},
        {"blanks around the route", std::nullopt, configWithRoute("  #NCA.CA.USA.NA "), true, "#NCA.CA.USA.NA\r\n"},
        {"a route on file", "#OLD.CA.USA.NA\r\n", configWithRoute("#NCA.CA.USA.NA"), false, "#OLD.CA.USA.NA\r\n"},
        {"a route without a line end", "#OLD", configWithRoute("#NCA.CA.USA.NA"), false, "#OLD"},
        {"no PBBS.CNF", std::nullopt, std::nullopt, false, std::nullopt},
        {"no route in PBBS.CNF", std::nullopt, configWithRoute(""), false, std::nullopt},
        {"PBBS.CNF ends before line 21", std::nullopt, configWithRoute("", 20), false, std::nullopt},
        {"PBBS.CNF without the marker", std::nullopt, "#NCA.CA.USA.NA\r\n", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path root = freshTestRoot("meridian_own_route_");
        std::filesystem::create_directories(root / "MERIDIAN");
        if (c.before) writeHostFile(root / "MERIDIAN" / "MY-ADD.HAD", *c.before);
        if (c.config) writeHostFile(root / "MERIDIAN" / "PBBS.CNF", *c.config);
        DosDrive drive(root);
        EXPECT_EQ(supplyOwnRoute(drive), c.written);
        const std::filesystem::path file = root / "MERIDIAN" / "MY-ADD.HAD";
        ASSERT_EQ(std::filesystem::exists(file), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(readHostFile(file), *c.after);
        }
        // Nothing is left beside it: the new file was renamed into place.
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root / "MERIDIAN")) ++files;
        EXPECT_EQ(files, (c.config ? 1u : 0u) + (c.after ? 1u : 0u));
        // A second connection changes nothing.
        EXPECT_FALSE(supplyOwnRoute(drive));
        std::filesystem::remove_all(root);
    }
}

}  // namespace
}  // namespace meridian
