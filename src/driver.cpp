// The orvel command.
#include "frontend/parser.h"
#include "runtime/main.h"

int main(int argc, char **argv) {
    // The tables that this build generated for orvel's grammar.
    orvel::use_known_tables(&orvel::built_in_tables());
    return orvel::main(argc, argv);
}
