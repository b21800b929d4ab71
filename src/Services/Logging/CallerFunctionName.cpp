// Signature reduction for log lines.
#include "Services/Logging/CallerFunctionName.hpp"

namespace quenvale {

namespace {

bool isIdentifierCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '~';
}

// The index of the bracket that opens the one closing at `close`, or npos.
size_t matchingOpen(std::string_view s, size_t close, char open, char closing) {
    int depth = 0;
    for (size_t i = close + 1; i-- > 0;) {
        if (s[i] == closing) ++depth;
        if (s[i] == open && --depth == 0) return i;
    }
    return std::string_view::npos;
}

// "X::operator()", "operator<<", "operator std::string": the operator name at the end of `head`, if any.
size_t operatorStart(std::string_view head) {
    for (size_t at = head.rfind("operator"); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : head.rfind("operator", at - 1)) {
        const bool startsWord = at == 0 || !isIdentifierCharacter(head[at - 1]);
        const size_t after = at + 8;
        const bool endsWord = after == head.size() || !isIdentifierCharacter(head[after]);
        if (startsWord && endsWord && after < head.size()) return at;
    }
    return std::string_view::npos;
}

}  // namespace

std::string callerFunctionName(std::string_view signature) {
    std::string_view s = signature;
    // Template arguments of the enclosing function: "void f(T) [with T = int]".
    if (const size_t with = s.find(" [with "); with != std::string_view::npos && s.ends_with(']')) {
        s = s.substr(0, with);
    }
    // clang names a lambda "ns::C::f()::(anonymous class)::operator()(int) const": keep the enclosing function.
    for (const std::string_view marker : {std::string_view("::(anonymous class)"), std::string_view("::(lambda")}) {
        if (const size_t local = s.find(marker); local != std::string_view::npos) s = s.substr(0, local);
    }
    // A lambda or local class names its enclosing function first: "ns::C::f()::<lambda(int)>".
    while (s.ends_with('>')) {
        const size_t local = s.rfind("::<");
        if (local == std::string_view::npos) break;
        s = s.substr(0, local);
    }
    const size_t close = s.rfind(')');
    if (close == std::string_view::npos) return std::string(signature);
    const size_t open = matchingOpen(s, close, '(', ')');
    if (open == std::string_view::npos) return std::string(signature);
    std::string_view head = s.substr(0, open);

    if (const size_t op = operatorStart(head); op != std::string_view::npos)
        return std::string(head.substr(op));

    // Explicit template arguments: "f<int>".
    if (head.ends_with('>')) {
        const size_t templateOpen = matchingOpen(head, head.size() - 1, '<', '>');
        if (templateOpen != std::string_view::npos) head = head.substr(0, templateOpen);
    }
    size_t start = head.size();
    while (start > 0 && isIdentifierCharacter(head[start - 1])) --start;
    if (start == head.size()) return std::string(signature);
    return std::string(head.substr(start));
}

std::string_view callerFileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace quenvale
