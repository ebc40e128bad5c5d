// A stand-in process of the simulated system, started by the tests under the names they need:
// waits until a signal ends it.
#include <unistd.h>

int main() {
    for (;;) {
        ::pause();
    }
}
