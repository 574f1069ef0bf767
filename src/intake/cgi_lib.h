// The request intake: the CGI variables and the form body.
//
// A web server hands the request over in environment variables and, for a
// POSTed form, on standard input. GetEnv captures the variables (cut to their
// field's capacity); get_query reads the body, parse_entries splits it into
// name/value pairs (decoded afterwards with decode, base/cgi_env.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/cgi_env.h"

struct PairRecord {
    char name[255];
    char value[2048];
};

/// Copies each CGI variable that is set into its field, cut to capacity.
void GetEnv(CgiEnvironment& env);

/// Whether a CONTENT_TYPE value names a URL-encoded form body
/// ("application/x-www-form-urlencoded", any case, parameters allowed).
bool IsFormContentType(const char* type);

/// Reads up to length bytes from stream into buffer (which holds length + 1
/// bytes) and terminates it. Returns the number of bytes read.
size_t get_query(FILE* stream, size_t length, char* buffer);

/// Largest form body the program reads; a longer body is cut here.
constexpr size_t MAX_FORM_BODY = 1 << 20;

/// Reads a form body of at most `claimed` bytes (cut to MAX_FORM_BODY) from
/// stream, growing the buffer only as bytes arrive. Returns a terminated heap
/// buffer the caller frees (null when claimed <= 0) and its length in *got.
/// Exits with status 1 when memory runs out.
char* ReadFormBody(FILE* stream, int64_t claimed, size_t* got);

/// Splits the first length bytes of body into records (the caller provides at
/// least 1 + count of '&' records). Returns the number of records written.
/// Over-long names and values are cut to their capacity.
int parse_entries(PairRecord* records, const char* body, size_t length);
