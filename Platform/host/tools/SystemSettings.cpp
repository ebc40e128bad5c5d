// The simulated system's settings application. It is the main executable of its bundle, so the
// workspace lists it (by its bundle's identifier and name) while it runs; choosing wallpapers in it
// is `marivolt-host settings choose`. It waits until a signal ends it.
#include <unistd.h>

int main() {
    for (;;) {
        ::pause();
    }
}
