// Process entry of the stub.
#include <stdlib.h>

#include "runflow.h"

int main() { exit(startup::startFromCommandLine()); }
