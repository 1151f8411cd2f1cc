#pragma once
// The program's entry: single instance, splash, the creation table, the
// message loop and the orderly end. Returns the process's exit code.
int RunTarnwell(int argc, char** argv);
