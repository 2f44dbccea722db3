// strider32 / strider64: the bus speed benchmark in the common frame.
#include "streamread/program.h"

int main(int argc, char** argv) { return shell_main(strider_program, argc, argv); }
