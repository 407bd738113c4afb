#include "runtime/main.h"

#include <cstdio>

namespace orvel {

int main(int argc, char **argv) {
    std::fputs("orvel: not built yet\n", stderr);
    return 255;
}

}  // namespace orvel
