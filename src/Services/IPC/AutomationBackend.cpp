// Backend failures as error objects.
#include "Services/IPC/AutomationBackend.hpp"

namespace quenvale {

// Turns a backend failure into the error object of the same kind, carrying the exception's text
// over unchanged.
AutomationError AutomationBackendError::automationError() const {
    switch (kind_) {
        case Kind::notAvailable:
            return AutomationError::notAvailable(what());
        case Kind::blocked:
            return AutomationError::blocked(what());
        case Kind::timedOut:
            return AutomationError::timedOut(what());
        case Kind::invalidArgs:
            return AutomationError::invalidArgs(what());
        case Kind::internalError:
            return AutomationError::internalError(what());
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new kind is left out.
    return AutomationError::internalError(what());
}

}  // namespace quenvale
