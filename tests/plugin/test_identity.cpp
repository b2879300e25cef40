// The plug-in's name, MIME description and description table.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "FactoryBase.h"
#include "PluginIdentity.h"

namespace {

// Compares the plug-in's identity texts with literals, first through the free functions and then
// through the factory, and runs the description-list parser on small lists. Table has the shape of
// the process-wide map in which a lookup of an unknown type leaves an empty entry.
typedef std::map<std::string, std::string> Table;

TEST(Identity, NameAndMimeDescription) {
    EXPECT_EQ(pluginName(), "TovJS");
    EXPECT_EQ(pluginMimeDescription(), "application/x-tov::Motion control in the browser;");
    // 17 for the type, 2 colons, 29 for the description and 1 semicolon.
    EXPECT_EQ(pluginMimeDescription().size(), 49u);
}

TEST(Identity, DescriptionsAreLookedUpAndUnknownTypesAdded) {
    EXPECT_EQ(pluginDescription("application/x-tov"), "Motion control in the browser");
    EXPECT_EQ(pluginDescription(""), "");
    EXPECT_EQ(pluginDescription("text/plain"), "");
    EXPECT_EQ(mimeDescriptionTable,
              (Table{{"", ""}, {"application/x-tov", "Motion control in the browser"}, {"text/plain", ""}}));
    FB::FactoryBasePtr factory = factoryInstance();
    EXPECT_EQ(factory->getPluginName(), "TovJS");
    EXPECT_EQ(factory->getPluginDescription("application/x-tov"), "Motion control in the browser");
}

TEST(Identity, ParseRulesOfTheDescriptionList) {
    // Semicolons end entries and colons split fields: the first is the type, the third the
    // description. Two fields make no entry, and a repeated type keeps its later text.
    struct Case {
        const char* list;
        Table expected;
    } cases[] = {
        {"application/x-tov::Motion control in the browser;", {{"application/x-tov", "Motion control in the browser"}}},
        {"a::first;a::second;", {{"a", "second"}}},
        {"a:ext;", {}},
        {"a:ext:A:more:fields;", {{"a", "A"}}},
        {";;a::A;;", {{"a", "A"}}},
        {"", {}},
        {"a::A;b:x:B", {{"a", "A"}, {"b", "B"}}},
        {"::;", {{"", ""}}},
    };
    for (const Case& c : cases) {
        Table table;
        parseMimeDescriptions(c.list, table);
        EXPECT_EQ(table, c.expected) << c.list;
    }
}

}  // namespace
