// The orvel command.
#include "runtime/main.h"

int main(int argc, char **argv) { return orvel::main(argc, argv); }
