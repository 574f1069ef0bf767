#include "intake/entry.h"

int main(int argc, char** argv) { return TallyweaveMain(argc, argv); }
