#include "db/db_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// FNV-1a 64 reference values: the hash must not change from build to build.
TEST(DbNameHash, GivesFixedValuesForKnownNames) {
    EXPECT_EQ(dbNameHash(""), 0xCBF29CE484222325ull);
    EXPECT_EQ(dbNameHash("a"), 0xAF63DC4C8601EC8Cull);
    EXPECT_EQ(dbNameHash("foobar"), 0x85944171F73967E8ull);
}

TEST(DbNameHash, HashesEveryByteIncludingZeroAndHighBytes) {
    const std::string withZero("ab\0c", 4);
    EXPECT_NE(dbNameHash(withZero), dbNameHash("ab"));
    EXPECT_NE(dbNameHash("\xB0"), dbNameHash("_"));
    EXPECT_NE(dbNameHash("EngineSpeed"), dbNameHash("enginespeed"));
}

}  // namespace
