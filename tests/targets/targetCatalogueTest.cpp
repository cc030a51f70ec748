/*
 * Tests of the target catalogue: lookups by name, id and architecture string, the one-way
 * compatibility relation, choosing the best compatible target from a list, and the tables of short
 * names and names. 0xffff stands throughout for a name or string with no target, and ids without a
 * row of their own are checked alongside the real ones.
 */
#include "targetCatalogue.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>
#include <vector>

namespace {

TEST(TargetCatalogue, LookupsByNameAndId)
{
    struct {
        const char *name;
        TargetId id;
    } byName[] = {
        {"zv-qxe-sg3", 2}, {"zv-qxe-generic", 0}, {"zv-qxe-mv10", 5},         {"generic-rv64", 0xffff},
        {"", 0xffff},      {"ZV-QXE-SG3", 0xffff}, {"zv-qxe-sg3x", 0xffff}, {"zv-qxe-sg", 0xffff},
    };
    for (const auto &c : byName) {
        EXPECT_EQ(getTargetIdByName(c.name), c.id) << c.name;
    }

    struct {
        TargetId id;
        const char *name, *displayName, *shortName;
    } byId[] = {
        {0, "zv-qxe-generic", "Generic", "generic"},
        {4, "zv-qxe-mv9", "Meshvane-9 QXE", "mv9"},
        {5, "zv-qxe-mv10", "Meshvane-10 QXE", "mv10"},
        {6, "zv-qxe-sg4", "Stonegate-4 QXE", "sg4"},
        {0xffff, "generic-rv64", "Invalid", "rv64"},
        {7, "generic-rv64", "unknown", "rv64"},
        {-1, "generic-rv64", "unknown", "rv64"},
    };
    for (const auto &c : byId) {
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(getTargetName(c.id), c.name);
        EXPECT_STREQ(getTargetDisplayName(c.id), c.displayName);
        EXPECT_STREQ(getTargetShortName(c.id), c.shortName);
    }
}

TEST(TargetCatalogue, CompatibilityIsNotSymmetric)
{
    struct {
        TargetId target, object;
        bool compatible;
    } cases[] = {
        {4, 6, true},  {1, 2, true},  {2, 1, true},  {3, 1, true},  {5, 0, true},  {0, 0, true},
        {6, 5, false}, {3, 4, false}, {1, 3, false}, {0, 1, false}, {2, 0xffff, false},
        // Targets without a row accept only generic objects and their own.
        {7, 2, false}, {7, 7, true},  {-1, 0, true}, {0xffff, 1, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isTargetCompatible(c.target, c.object), c.compatible) << c.target << " " << c.object;
    }
}

TEST(TargetCatalogue, BestCompatibleTarget)
{
    struct {
        TargetId target;
        std::vector<TargetId> ids;
        TargetId best;
    } cases[] = {
        {4, {1, 6, 5}, 6}, {2, {3, 5}, 0}, {3, {3, 1}, 3}, {5, {4, 0, 3}, 4},
        {1, {}, 0},        {7, {1, 2}, 0}, {7, {2, 7}, 7},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(getBestCompatibleTarget(c.target, c.ids), c.best) << c.target;
    }
}

TEST(TargetCatalogue, ShortNamesCountAndNameTable)
{
    EXPECT_EQ(getTargetCount(), 7u);
    uint32_t count = 0;
    // The array holds count names plus a terminating null, and the caller releases it with free.
    const char **names = getTargetShortNames(&count);
    ASSERT_EQ(count, 7u);
    std::vector<std::string> got(names, names + count);
    EXPECT_EQ(got, (std::vector<std::string>{"generic", "mv7", "sg3", "mv8", "mv9", "mv10", "sg4"}));
    EXPECT_EQ(names[count], nullptr);
    free(names);

    // Indexed by id over all 65536 values; ids without a row hold an empty string.
    std::vector<const char *> table = getTargetNameTable();
    ASSERT_EQ(table.size(), 65536u);
    EXPECT_STREQ(table[2], "zv-qxe-sg3");
    EXPECT_STREQ(table[7], "");
    EXPECT_STREQ(table[65535], "generic-rv64");
}

TEST(TargetCatalogue, ArchitectureStringsMatchExactly)
{
    const std::string mv8 = "_zihintpause2p0_zba1p0_zbb1p0_zbp0p93_zbr0p93_zbs1p0_xblkop1p0_xcas1p0_xfenceheap1p0_"
                            "xflush1p0_xzvcc1p0_xrpfxp1p0";
    const std::string sg3 = "_zbb1p0_zbp0p93_zbr0p93_zbs1p0_xfenceheap1p0_xzvcc1p0_xrpfxp1p0";
    struct {
        std::string arch;
        TargetId id;
    } cases[] = {
        {"rv64i2p1_m2p0_a2p1_c2p0" + mv8, 3},
        {"rv64i2p0_m2p0_a2p0_c2p0" + mv8, 3},
        {"rv64i2p1_m2p0_a2p1_c2p0" + sg3, 2},
        {"rv64i2p0_m2p0_a2p0_c2p0" + sg3, 2},
        {"rv64i2p1_m2p0_a2p1_c2p0", 0},
        {"rv64i2p0_m2p0_a2p0_c2p0", 0},
        {"rv64i2p1_m2p0_a2p1_c2p0_", 0xffff},
        {"rv64i2p1_m2p0_a2p1_c2p", 0xffff},
        {"rv64i2p1_m2p0_a2p0_c2p0", 0xffff},
        {"", 0xffff},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(getTargetIdFromArch(c.arch.c_str()), c.id) << c.arch;
    }
}

} // namespace
