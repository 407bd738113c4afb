// The orvel command.
#include "frontend/parser.h"
#include "frontend/tokens.h"
#include "runtime/main.h"

int main(int argc, char **argv) {
    // The tables and the lexer that this build generated for orvel's grammar.
    orvel::use_known_tables(&orvel::built_in_tables());
    orvel::use_lexer_image(orvel::built_in_lexer_image());
    return orvel::main(argc, argv);
}
