/*
 * Hands the command line to RunTarnwell and returns its result as the exit code.
 */
#include "app/main/Program.h"

int main(int argc, char** argv) { return RunTarnwell(argc, argv); }
