// Typed values, coercions, persistence, corruption handling and change notifications.
#include <gtest/gtest.h>

#include <sstream>

#include "Platform/NotificationCenter.hpp"
#include "Platform/UserDefaults.hpp"
#include "Support/TempDir.hpp"

using namespace quenvale::platform;
using quenvale::testing::TempDir;

TEST(UserDefaults, CoercionsFollowTheDesktop) {
    UserDefaults d;
    d.set("int", int64_t{42});
    d.set("neg", -3.9);
    d.set("yes", "YES");
    d.set("t", "  true");
    d.set("numtext", " 12abc");
    d.set("zero", "0009");
    d.set("no", "no");
    d.set("flag", true);
    d.set("data", Bytes{1, 2});
    d.set("strings", PropertyValue::Array{"a", "b"});
    d.set("mixed", PropertyValue::Array{"a", int64_t{1}});

    EXPECT_TRUE(d.boolValue("int"));
    EXPECT_TRUE(d.boolValue("yes"));
    EXPECT_TRUE(d.boolValue("t"));
    EXPECT_TRUE(d.boolValue("zero"));  // leading zeros skipped, then 9
    EXPECT_FALSE(d.boolValue("no"));
    EXPECT_FALSE(d.boolValue("missing"));
    EXPECT_FALSE(d.boolValue("data"));

    EXPECT_EQ(d.integer("neg"), -3);
    EXPECT_EQ(d.integer("numtext"), 12);
    EXPECT_EQ(d.integer("flag"), 1);
    EXPECT_EQ(d.integer("strings"), 0);
    EXPECT_DOUBLE_EQ(d.doubleValue("int"), 42);
    EXPECT_DOUBLE_EQ(d.doubleValue("numtext"), 12);

    EXPECT_EQ(d.string("int"), "42");
    EXPECT_EQ(d.string("yes"), "YES");
    EXPECT_FALSE(d.string("data"));
    EXPECT_EQ(d.data("data"), (Bytes{1, 2}));
    EXPECT_FALSE(d.data("yes"));
    EXPECT_EQ(d.stringArray("strings"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(d.stringArray("mixed"));
    EXPECT_TRUE(d.array("mixed"));
    EXPECT_FALSE(d.dictionary("strings"));
}

TEST(UserDefaults, PersistsEveryTypeAcrossInstancesWithPrivateModes) {
    TempDir dir;
    auto files = std::make_shared<FileSystem>();
    const std::string path = dir.file("config/Quenvale/com.vesk.quenvale.json");
    PropertyValue::Dictionary nested{{"k", PropertyValue::Array{int64_t{1}, 2.5, "x", Bytes{}}},
                                     {"$data", "plain"}};
    {
        UserDefaults d("com.vesk.quenvale", path, files);
        d.set("b", false);
        d.set("i", int64_t{-7});
        d.set("f", 1.0);
        d.set("s", "é\n\"quoted\"");
        d.set("d", Bytes{0, 255, 10});
        d.set("dict", nested);
        d.set("gone", "x");
        d.remove("gone");
    }
    UserDefaults again("com.vesk.quenvale", path, files);
    auto all = again.dictionaryRepresentation();
    EXPECT_EQ(all.size(), 6u);
    EXPECT_EQ(again.object("b"), PropertyValue(false));
    EXPECT_EQ(again.object("i"), PropertyValue(int64_t{-7}));
    EXPECT_TRUE(again.object("f")->isDouble());
    EXPECT_EQ(again.string("s"), "é\n\"quoted\"");
    EXPECT_EQ(again.data("d"), (Bytes{0, 255, 10}));
    EXPECT_EQ(again.dictionary("dict"), nested);
    EXPECT_EQ(quenvale::testing::fileMode(path), 0600);
    EXPECT_EQ(quenvale::testing::fileMode(dir.file("config/Quenvale")), 0700);
}

TEST(UserDefaults, DamagedFileIsMovedAsideWithAWarningAndTheDomainStartsEmpty) {
    for (std::string content : {"{\"a\": 1", "not json", "[1,2]", "{\"a\": {\"unknown\": 1}}"}) {
        TempDir dir;
        auto files = std::make_shared<FileSystem>();
        const std::string path = dir.file("d.json");
        ASSERT_FALSE(files->writeFileAtomically(path, content));
        std::ostringstream warnings;
        UserDefaults d("d", path, files, &warnings);
        EXPECT_TRUE(d.dictionaryRepresentation().empty()) << content;
        EXPECT_NE(warnings.str().find("moved to"), std::string::npos) << warnings.str();
        std::vector<std::string> names;
        files->listDirectory(dir.path(), names);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].starts_with("d.corrupt-")) << names[0];
        Bytes kept;
        files->readFile(dir.file(names[0]), kept);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), content);
        d.set("fresh", true);  // the next write starts a clean file
        UserDefaults reread("d", path, files);
        EXPECT_TRUE(reread.boolValue("fresh"));
    }
}

TEST(UserDefaults, PostsAChangeNotificationForSetAndRemove) {
    NotificationCenter center;
    UserDefaults d;
    d.setNotificationCenter(&center);
    int changes = 0;
    center.addObserver(UserDefaults::didChangeNotification, &d, Delivery::postingThread,
                       [&](const Notification&) { ++changes; });
    d.set("a", 1);
    d.remove("a");
    d.remove("a");  // nothing to remove: no change
    EXPECT_EQ(changes, 2);
}

TEST(UserDefaultsDomains, OpensEachDomainOnceAndKeepsNamesOutOfThePath) {
    TempDir dir;
    UserDefaultsDomains domains(dir.path(), std::make_shared<FileSystem>());
    auto& a = domains.domain("com.example.one");
    EXPECT_EQ(&a, &domains.domain("com.example.one"));
    auto& evil = domains.domain("../escape");
    evil.set("k", 1);
    EXPECT_EQ(quenvale::platform::paths::parent(*evil.filePath()), dir.path());
}
