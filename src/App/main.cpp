// Process entry.
#include <cstdio>

int main() {
    std::puts("quenvale");
    return 0;
}
