// Program entry: runs one request from start to end.
#pragma once

/// Runs the whole request; returns the process's exit status.
int TallyweaveMain(int argc, char** argv);
