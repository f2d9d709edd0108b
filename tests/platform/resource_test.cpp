// The resource registry: registering, keys, copies and refused arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vexo/platform/resource.h"

using namespace vexo::platform;

// Registers small byte blocks and reads them back through the size query and the copy. An entry is
// found by module, name and type together, where names and types may be text, matched in any case,
// or integers. Looking up a module by name gives the same handle each time, and a null module is a
// key of its own. Failures are reported as false, or as a null handle.
TEST(Resources, RegisterQueryAndCopy) {
    ModuleHandle m = GetModuleByName("resource-test");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetModuleByName("resource-test"), m);
    const char bytes[] = "GIF89a....";
    ASSERT_TRUE(RegisterResource(m, MakeIntResource(101), "GIF", bytes, sizeof bytes));
    size_t size = 0;
    ASSERT_TRUE(FindResourceSize(m, MakeIntResource(101), "gif", &size));  // any case
    // The size is 11, as sizeof counts the closing zero after the ten characters.
    EXPECT_EQ(size, sizeof bytes);
    std::vector<char> buf(size);
    size_t copied = 0;
    ASSERT_TRUE(CopyResource(m, MakeIntResource(101), "GIF", buf.data(), buf.size(), &copied));
    EXPECT_EQ(copied, sizeof bytes);
    EXPECT_EQ(std::memcmp(buf.data(), bytes, size), 0);
    // A buffer one byte short copies nothing.
    std::vector<char> small(size - 1, 'x');
    // The copied count may be null when the caller does not need it.
    EXPECT_FALSE(CopyResource(m, MakeIntResource(101), "GIF", small.data(), small.size(), nullptr));
    EXPECT_EQ(small[0], 'x');
    // "#101" names the same integer resource.
    EXPECT_TRUE(FindResourceSize(m, "#101", "GIF", &size));
}

TEST(Resources, KeysAreModuleNameAndType) {
    ModuleHandle a = GetModuleByName("mod-a"), b = GetModuleByName("mod-b");
    const uint8_t one = 1, two = 2;
    ASSERT_TRUE(RegisterResource(a, MakeIntResource(7), "JPG", &one, 1));
    ASSERT_TRUE(RegisterResource(nullptr, "Logo", MakeIntResource(2), &two, 1));
    size_t size;
    // Each of these three lookups changes one part of the key, module, name or type, and must
    // miss.
    EXPECT_FALSE(FindResourceSize(b, MakeIntResource(7), "JPG", &size));
    EXPECT_FALSE(FindResourceSize(a, MakeIntResource(8), "JPG", &size));
    EXPECT_FALSE(FindResourceSize(a, MakeIntResource(7), "GIF", &size));
    EXPECT_TRUE(FindResourceSize(nullptr, "LOGO", MakeIntResource(2), &size));
    uint8_t got = 0;
    ASSERT_TRUE(CopyResource(nullptr, "logo", MakeIntResource(2), &got, 1, nullptr));
    EXPECT_EQ(got, 2);
    // Re-registering replaces; unregistering removes.
    ASSERT_TRUE(RegisterResource(a, MakeIntResource(7), "JPG", &two, 1));
    ASSERT_TRUE(CopyResource(a, MakeIntResource(7), "JPG", &got, 1, nullptr));
    EXPECT_EQ(got, 2);
    EXPECT_TRUE(UnregisterResource(a, MakeIntResource(7), "JPG"));
    // The entry is already gone, so removing it again reports false.
    EXPECT_FALSE(UnregisterResource(a, MakeIntResource(7), "JPG"));
    EXPECT_FALSE(FindResourceSize(a, MakeIntResource(7), "JPG", &size));
}

TEST(Resources, RefusesBadArguments) {
    const uint8_t x = 0;
    EXPECT_EQ(GetModuleByName(nullptr), nullptr);
    EXPECT_EQ(GetModuleByName(""), nullptr);
    EXPECT_FALSE(RegisterResource(nullptr, nullptr, "T", &x, 1));
    EXPECT_FALSE(RegisterResource(nullptr, "N", nullptr, &x, 1));
    EXPECT_FALSE(RegisterResource(nullptr, "N", "T", nullptr, 1));
    EXPECT_FALSE(RegisterResource(nullptr, "N", "T", &x, 0));
    // The size has to be refused before the data is read, since x holds a single byte.
    EXPECT_FALSE(RegisterResource(nullptr, "N", "T", &x, kMaxResourceBytes + 1));
    // An empty name is refused just like a null one.
    EXPECT_FALSE(RegisterResource(nullptr, "", "T", &x, 1));
    size_t size;
    EXPECT_FALSE(FindResourceSize(nullptr, "missing", "T", &size));
    EXPECT_FALSE(FindResourceSize(nullptr, "N", "T", nullptr));
}
