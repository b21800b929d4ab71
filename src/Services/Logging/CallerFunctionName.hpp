// The short function name a log line shows for its caller.
#pragma once

#include <string>
#include <string_view>

namespace quenvale {

// Reduces a compiler's signature ("void quenvale::AppObserver::observe(int) const") to the function's own
// name
// ("observe"): no scope, return type, parameters, qualifiers or template arguments. Operators keep their
// symbol
// ("operator()"), destructors their tilde, and a lambda reports the function it is written in.
std::string callerFunctionName(std::string_view signature);

// The last component of a source path.
std::string_view callerFileName(std::string_view path);

}  // namespace quenvale
