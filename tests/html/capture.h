// Captures what a page writer puts out through Out().
#pragma once

#include <cstdio>
#include <string>

#include "base/html_out.h"

template <typename Fn>
std::string CapturePage(Fn&& write) {
    FILE* sink = tmpfile();
    // A failed tmpfile gives a marker text instead of an empty one, so a test that expects no
    // output fails here and does not pass by accident.
    if (!sink) return "<tmpfile failed>";
    SetOut(sink);
    write();
    fflush(sink);
    SetOut(nullptr);
    std::string text;
    rewind(sink);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, sink)) > 0) text.append(buf, n);
    fclose(sink);
    return text;
}
