// Stands in for the tail tool: "-n N" keeps the last N lines of standard input. It appends its
// arguments, one per line, to the file named by $FAKE_TAIL_RECORD.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("FAKE_TAIL_RECORD")) {
        if (FILE* file = std::fopen(record, "a")) {
            for (int i = 1; i < argc; ++i) {
                std::fprintf(file, "%s\n", argv[i]);
            }
            std::fclose(file);
        }
    }
    if (argc != 3 || std::string(argv[1]) != "-n") {
        std::fprintf(stderr, "tail: usage: -n N\n");
        return 1;
    }
    long limit = std::strtol(argv[2], nullptr, 10);
    std::deque<std::string> lines;
    std::string line;
    while (std::getline(std::cin, line)) {
        lines.push_back(line);
        while (static_cast<long>(lines.size()) > limit) {
            lines.pop_front();
        }
    }
    for (const auto& kept : lines) {
        std::printf("%s\n", kept.c_str());
    }
    return 0;
}
