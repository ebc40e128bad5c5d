// Stands in for the system log tool in export tests. What it prints depends on
// $FAKE_LOG_MODE: "args" (each argument on a line of its own, then three entries), "blank"
// (only blank lines), "stderr" (an error message on standard error, exit 64) or "binary"
// (bytes that are not UTF-8).
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* mode = std::getenv("FAKE_LOG_MODE");
    if (!mode || std::strcmp(mode, "args") == 0) {
        for (int i = 1; i < argc; ++i) {
            std::printf("arg:%s\n", argv[i]);
        }
        std::printf("entry one\n\nentry two\r\nentry three\n");
        return 0;
    }
    if (std::strcmp(mode, "blank") == 0) {
        std::printf("\n\n\r\n\n");
        return 0;
    }
    if (std::strcmp(mode, "stderr") == 0) {
        std::fprintf(stderr, "log: Couldn't parse predicate\n");
        return 64;
    }
    if (std::strcmp(mode, "binary") == 0) {
        std::fwrite("\xff\xfe\n", 1, 3, stdout);
        return 0;
    }
    return 1;
}
