// addspeed32 / addspeed64: the register-add speed test in the windowed frame.
#include "regadd/program.h"

int main(int argc, char** argv) { return shell_main(addspeed_program, argc, argv); }
