// A stand-in process of the simulated system (its wallpaper agent, our extension): waits until a
// signal ends it.
#include <unistd.h>

int main() {
    for (;;) {
        ::pause();
    }
}
