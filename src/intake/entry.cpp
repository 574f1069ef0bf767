#include "intake/entry.h"

#include <cstdio>

int TallyweaveMain(int, char**) {
    printf("Tallyweave 1.4.3\n");
    return 0;
}
