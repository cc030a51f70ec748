// The processor's start-up: the option table, help and version, the reading
// of the configuration (elfpackConfig.h), the checks that choose the mode and
// the dispatch to it.
#pragma once

// Runs the whole program; returns main's exit status (0, or -1 when an error
// was reported). Help, version and fatal messages end the process instead.
int elfpackRun(int argc, char **argv);
