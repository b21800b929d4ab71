# The program's sources: everything under src/ except the entry point and the
# backends that need X11 or Qt, which get targets of their own.
file(GLOB_RECURSE QUENVALE_CORE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.cpp)
list(FILTER QUENVALE_CORE_SOURCES EXCLUDE REGEX "/src/App/main\\.cpp$")
list(FILTER QUENVALE_CORE_SOURCES EXCLUDE REGEX "/src/Platform/(X11|Qt)/")
list(FILTER QUENVALE_CORE_SOURCES EXCLUDE REGEX "/Views/")

configure_file(${PROJECT_SOURCE_DIR}/src/Platform/BuildInfo.hpp.in
               ${PROJECT_BINARY_DIR}/generated/BuildInfo.hpp @ONLY)

add_library(quenvale_core STATIC ${QUENVALE_CORE_SOURCES})
target_include_directories(quenvale_core PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(quenvale_core PUBLIC Threads::Threads nlohmann_json::nlohmann_json fmt::fmt
                      ICU::uc ICU::i18n)
# Property lists for the settings backup; only the persistence code includes it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPLIST REQUIRED IMPORTED_TARGET libplist-2.0)
target_link_libraries(quenvale_core PRIVATE PkgConfig::LIBPLIST)

add_executable(quenvale ${PROJECT_SOURCE_DIR}/src/App/main.cpp)
# Without the code nothing calls, and with the functions the start runs next to each other: gold places
# them in the order scripts/startup-order.sh lists (the clang builds link without the list).
target_link_options(quenvale PRIVATE -Wl,--gc-sections)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QUENVALE_SANITIZE)
  set(QUENVALE_STARTUP_ORDER ${PROJECT_SOURCE_DIR}/cmake/StartupFunctions.txt)
  target_link_options(quenvale PRIVATE -fuse-ld=gold -Wl,--section-ordering-file,${QUENVALE_STARTUP_ORDER})
  set_property(TARGET quenvale APPEND PROPERTY LINK_DEPENDS ${QUENVALE_STARTUP_ORDER})
endif()
# The dynamic loader looks each symbol it binds up in the libraries in the order the program names them,
# and most are found in the toolkit, the C++ runtime and the C library: naming those first takes a tenth
# off the start's instructions. The C library goes past the compiler driver, which would move it last;
# libm stays before it, so that no symbol binds elsewhere than before. The sanitizers' runtime stays first.
if(NOT QUENVALE_SANITIZE)
  target_link_libraries(quenvale PRIVATE $<TARGET_LINKER_FILE:Qt6::Widgets> $<TARGET_LINKER_FILE:Qt6::Gui>
                        $<TARGET_LINKER_FILE:Qt6::Core> stdc++ -Wl,--push-state,--no-as-needed,-lm,-lc,--pop-state)
endif()
target_link_libraries(quenvale PRIVATE quenvale_core)

# The X11 backend: the only code that links the X libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUENVALE_X11_DEPS REQUIRED IMPORTED_TARGET x11 xrandr xi xres xfixes xkbcommon uuid xcb xcb-xinput xcb-res xcb-randr x11-xcb)
file(GLOB QUENVALE_X11_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/Platform/X11/*.cpp)
add_library(quenvale_x11 STATIC ${QUENVALE_X11_SOURCES})
# Xlib's internal header defines min and max: its one user is compiled alone.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/Platform/X11/X11RequestBuffer.cpp
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(quenvale_x11 PUBLIC quenvale_core PRIVATE PkgConfig::QUENVALE_X11_DEPS)
target_link_libraries(quenvale PRIVATE quenvale_x11)

# The Qt backend: the production main loop and the tray. Only this library and the program link Qt.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
file(GLOB QUENVALE_QT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/Platform/Qt/*.cpp)
add_library(quenvale_qt STATIC ${QUENVALE_QT_SOURCES})
target_link_libraries(quenvale_qt PUBLIC quenvale_core Qt6::Widgets)
# Qt's signals/slots/emit macros would clash with our own names (SimDesktop::emit).
target_compile_definitions(quenvale_qt PUBLIC QT_NO_KEYWORDS)
target_link_libraries(quenvale PRIVATE quenvale_qt)

# The settings window's widgets (src/**/Views), over the core models and the Qt backend.
file(GLOB_RECURSE QUENVALE_VIEWS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
list(FILTER QUENVALE_VIEWS_SOURCES INCLUDE REGEX "/Views/[^/]+\\.cpp$")
add_library(quenvale_views STATIC ${QUENVALE_VIEWS_SOURCES})
target_link_libraries(quenvale_views PUBLIC quenvale_qt)
target_link_libraries(quenvale PRIVATE quenvale_views)
