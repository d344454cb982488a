// The process entry.
#include "driver/process.h"

int main(int argc, char** argv) { RunProcess(argc, argv); }
