/*
 * Hands the process to run_shell, which ends it without returning.
 */
#include "main/run_shell.h"

int main(int argc, char** argv) { shell::run_shell(argc, argv); }
