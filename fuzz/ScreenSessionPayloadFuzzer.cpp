// Feeds the screen-session payload decoder: it must refuse bad payloads by throwing, never crash, and a
// payload it accepts must survive being written and read again, and placed on a screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "Services/Persistence/ScreenSessionStore.hpp"
#include "Services/Persistence/StoredJSON.hpp"

using quenvale::ScreenSessionStore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const quenvale::platform::Bytes payload(data, data + size);
    ScreenSessionStore::PersistedState state;
    try {
        state = ScreenSessionStore::PersistedState::decode(payload);
    } catch (const std::exception&) {
        return 0;
    }
    const auto encoded = quenvale::storedjson::encode(state.toJSON());
    if (!encoded) std::abort();  // everything decoded has a JSON form
    if (ScreenSessionStore::PersistedState::decode(*encoded) != state) std::abort();

    const quenvale::platform::Rect frame(0, 25, 1440, 875);
    for (const auto& [screen, workspaces] : state.workspacesByScreen) {
        for (const auto& w : workspaces) {
            if (w.snapshot) (void)ScreenSessionStore::denormalizedState(*w.snapshot, frame, screen);
        }
    }
    for (const auto& [screen, groups] : state.snapGroupsByScreen) {
        for (const auto& g : groups) (void)ScreenSessionStore::denormalizedState(g.snapshot, frame, screen);
    }
    return 0;
}
