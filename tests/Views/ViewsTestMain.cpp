// The views test program: one QApplication on the offscreen platform, in the program's dark appearance
// (the Fusion style and the dark palette), with a private runtime folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>

#include "Platform/Qt/QtDarkAppearance.hpp"

int main(int argc, char** argv) {
    std::string runtime = (std::filesystem::temp_directory_path() / "quenvale-views-tests-XXXXXX").string();
    if (!::mkdtemp(runtime.data())) return 1;
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int result = 0;
    {
        QApplication application(argc, argv);
        quenvale::platform::qt::QtDarkAppearance::installForApplication();
        QApplication::setQuitOnLastWindowClosed(false);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::filesystem::remove_all(runtime);
    return result;
}
