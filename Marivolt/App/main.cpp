// The main application executable.
#include "Marivolt/Shell/Launch/AppDelegate.hpp"

int main(int argc, char** argv) {
    return marivolt::applicationMain(argc, argv);
}
