// hopscan32 / hopscan64: the memory access benchmark in the frame.
#include "memaccess/program.h"

int main(int argc, char** argv) { return shell_main(hopscan_program, argc, argv); }
