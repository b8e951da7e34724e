/*
 * Hands the command line to vrxcal_main and returns its exit code.
 */
#include "executive/os_main.h"

int main(int argc, char** argv) { return vrx::vrxcal_main(argc, argv); }
