// Log lines name their caller by the function's own name, from the compiler's full signature.
#include <gtest/gtest.h>

#include <source_location>
#include <string>

#include "Services/Logging/CallerFunctionName.hpp"

using namespace quenvale;

namespace sample {

// Turns the compiler's own function signatures into test input and checks that callerFunctionName
// cuts each down to the bare name. The default argument of here() is evaluated where here() is
// called, so a member that calls it returns its own signature and not that of here(). The first
// test feeds in these live strings, whose spelling depends on the compiler in use; the second
// feeds in fixed strings, so that spellings of other compilers are covered on every build.
std::string here(std::source_location where = std::source_location::current()) {
    return where.function_name();
}

struct AppObserver {
    std::string constructed;
    AppObserver() : constructed(here()) {}
    std::string observe(int, const std::string&) const { return here(); }
    std::string operator()(double) { return here(); }
    std::string fromLambda() {
        // The signature comes from the closure's call operator, nested inside fromLambda, yet the
        // test expects the name of the enclosing function.
        auto inner = [](int) { return here(); };
        return inner(1);
    }
    template <typename T>
    std::string generic(T) {
        return here();
    }
    static std::string shared() { return here(); }
};

}  // namespace sample

// GoogleTest compiles a test's body into a member function called TestBody, which is why the
// direct call to here() expects that name.
TEST(CallerFunctionName, ReducesRealSignaturesToTheFunctionsName) {
    sample::AppObserver observer;
    const struct {
        std::string signature;
        const char* expected;
    } cases[] = {
        {observer.observe(1, "x"), "observe"},
        {observer.constructed, "AppObserver"},
        {observer(1.0), "operator()"},
        {observer.fromLambda(), "fromLambda"},
        {observer.generic(std::string("x")), "generic"},
        {sample::AppObserver::shared(), "shared"},
        {sample::here(), "TestBody"},
    };
    for (const auto& c : cases) EXPECT_EQ(callerFunctionName(c.signature), c.expected) << c.signature;
}

// Angle brackets and parentheses that belong to an operator's name must survive, while argument
// lists, template notes and lambda parts go. Text without a parameter list comes back whole.
TEST(CallerFunctionName, KeepsOperatorsDestructorsAndUnusualForms) {
    const struct {
        const char* signature;
        const char* expected;
    } cases[] = {
        {"bool sample::AppObserver::operator<(const sample::AppObserver&) const", "operator<"},
        {"std::ostream& operator<<(std::ostream&, const X&)", "operator<<"},
        {"sample::AppObserver::operator std::string() const", "operator std::string"},
        {"sample::AppObserver::~AppObserver()", "~AppObserver"},
        {"sample::AppObserver::fromLambda()::<lambda(int)>", "fromLambda"},
        {"auto sample::AppObserver::fromLambda()::(anonymous class)::operator()(int) const", "fromLambda"},
        {"auto sample::f()::(lambda at a.cpp:3:5)::operator()() const", "f"},
        {"void f(T) [with T = std::vector<int>]", "f"},
        {"auto ns::C::g()::<lambda(int)>::<lambda()>", "g"},
        {"int main()", "main"},
        {"top level", "top level"},
    };
    for (const auto& c : cases) EXPECT_EQ(callerFunctionName(c.signature), c.expected) << c.signature;
    EXPECT_EQ(callerFileName("/src/Services/Logging/SessionFileLogger.cpp"), "SessionFileLogger.cpp");
    EXPECT_EQ(callerFileName("main.cpp"), "main.cpp");
}
