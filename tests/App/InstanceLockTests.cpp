// One holder of the application folder's lock at a time; the others learn its pid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "App/InstanceLock.hpp"
#include "Support/TempDir.hpp"

namespace instance_lock_tests {

using namespace quenvale;
using quenvale::testing::fileMode;
using quenvale::testing::TempDir;

TEST(InstanceLock, ASecondHolderIsRefusedWithTheFirstOnesPidUntilItLetsGo) {
    TempDir dir;
    const std::string folder = dir.file("data/Quenvale");
    auto first = InstanceLock::acquire(folder);
    ASSERT_TRUE(first.lock);
    EXPECT_EQ(fileMode(folder), 0700);
    EXPECT_EQ(fileMode(first.lock->path()), 0600);

    // Locks belong to open files, so a second open in this process is refused like another process.
    auto second = InstanceLock::acquire(folder);
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.heldElsewhere);
    EXPECT_EQ(second.holder, ::getpid());

    first.lock.reset();
    auto third = InstanceLock::acquire(folder);
    EXPECT_TRUE(third.lock);
}

TEST(InstanceLock, AFolderThatCannotHoldTheLockGivesAnErrorNotARefusal) {
    TempDir dir;
    std::ofstream(dir.file("taken")) << "a file where the folder should be";
    auto outcome = InstanceLock::acquire(dir.file("taken"));
    EXPECT_FALSE(outcome.lock);
    EXPECT_FALSE(outcome.heldElsewhere);
    EXPECT_NE(outcome.error.find(dir.file("taken")), std::string::npos) << outcome.error;
}

}  // namespace instance_lock_tests
