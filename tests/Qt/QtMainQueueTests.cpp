// The Qt main queue against the behaviour every main queue shares, and the test program's QApplication.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include <filesystem>
#include <string>

#include "Platform/Qt/QtMainQueue.hpp"
#include "Support/MainQueueBehaviour.hpp"

using quenvale::platform::qt::QtMainQueue;

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, MainQueueBehaviour, ::testing::Types<QtMainQueue>);

TEST(QtMainQueue, RunsWorkInsideAnyLoopOnTheMainThread) {
    // Work also runs in loops that are not ours, such as a dialog's or QApplication::exec().
    QtMainQueue q;
    bool ran = false;
    q.asyncAfter(0.01, [&] {
        ran = true;
        QCoreApplication::exit(0);
    });
    bool timedOut = false;
    auto watchdog = q.asyncAfter(5, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    watchdog.cancel();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(timedOut);
}

int main(int argc, char** argv) {
    // Headless, with a private runtime folder (Qt warns without one).
    std::string runtime = (std::filesystem::temp_directory_path() / "quenvale-qt-tests-XXXXXX").string();
    if (!::mkdtemp(runtime.data())) return 1;
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int result = 0;
    {
        QApplication application(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::filesystem::remove_all(runtime);
    return result;
}
