// Stands in for journalctl behind the system log tool: prints each argument on a line of its
// own, prefixed with "journalctl:".
#include <cstdio>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::printf("journalctl:%s\n", argv[i]);
    }
    return 0;
}
