// The CGI environment record and URL decoding.
//
// A web server hands the request over in environment variables; the intake
// copies the ones the program uses into this record (cut to their field's
// capacity), and every later stage reads them from here. decode undoes the
// URL encoding of a form field, or of a logged text, in place.
#pragma once

#include <cstdint>

struct CgiEnvironment {
    char CONTENT_LENGTH[100];
    char CONTENT_TYPE[100];
    char QUERY_STRING[200];
    char REMOTE_ADDR[100];
    char REMOTE_HOST[100];
    char REQUEST_METHOD[100];
    char SCRIPT_NAME[100];
    char SERVER_ADMIN[100];
    int32_t CommandLine;  // 1: run from a shell, no Content-type line
};

/// URL-decodes text in place ('+' to blank, %XX to its byte); null or empty
/// text is left unchanged.
void decode(char* text);
