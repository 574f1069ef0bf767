// Reading a text file of settings or records line by line (the
// configuration file, the summary file): through a block buffer of 8192
// bytes; CR, LF and CR LF all end a line, empty lines are skipped, and the
// rest of a line longer than the caller's capacity is dropped unread. Logs
// have a reader of their own (logs/line_reader.h), made for their speed.
#pragma once

#include <cstddef>
#include <cstdio>

struct TextLines {
    FILE* file;  // not owned
    char block[8192];
    size_t pos;
    size_t end;
};

/// Starts reading file from its current position.
void StartTextLines(TextLines& lines, FILE* file);

/// Reads the next non-empty line into line[0..cap-1], cut to cap-1
/// characters and terminated. Returns its length; 0 at the end of the file.
size_t ReadTextLine(TextLines& lines, char* line, size_t cap);
