// The CGI environment record and the form decoding.
//
// GetEnv copies the variables the program uses into fixed fields, cut to
// their capacity. The form body is read by ReadFormBody in chunks, so memory
// follows the bytes that actually arrive rather than the length the client
// claims; parse_entries splits the bytes into name/value records with a
// two-state scan, and decode undoes the URL encoding in place afterwards, so
// an encoded "&" or "=" never splits a pair.
#include "intake/cgi_lib.h"

#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace {

constexpr size_t BODY_CHUNK = 8192;

template <size_t N>
void CopyEnv(char (&field)[N], const char* name) {
    const char* value = std::getenv(name);
    if (value) CopyText(field, value);
}

}  // namespace

void GetEnv(CgiEnvironment& env) {
    CopyEnv(env.CONTENT_LENGTH, "CONTENT_LENGTH");
    CopyEnv(env.CONTENT_TYPE, "CONTENT_TYPE");
    CopyEnv(env.QUERY_STRING, "QUERY_STRING");
    CopyEnv(env.REMOTE_ADDR, "REMOTE_ADDR");
    CopyEnv(env.REMOTE_HOST, "REMOTE_HOST");
    CopyEnv(env.REQUEST_METHOD, "REQUEST_METHOD");
    CopyEnv(env.SCRIPT_NAME, "SCRIPT_NAME");
    CopyEnv(env.SERVER_ADMIN, "SERVER_ADMIN");
}

bool IsFormContentType(const char* type) {
    // A browser may add parameters ("; charset=UTF-8"); the media type itself
    // is compared without regard to case, blanks around it allowed. Anything
    // else (text/plain, multipart/form-data, none at all) is what a page of
    // another site can post without the browser asking first, so it is no
    // form of ours.
    static constexpr std::string_view FORM_TYPE = "application/x-www-form-urlencoded";
    if (type == nullptr) return false;
    std::string_view rest = type;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.size() < FORM_TYPE.size() ||
        !EqualsNoCase(rest.substr(0, FORM_TYPE.size()), FORM_TYPE))
        return false;
    rest.remove_prefix(FORM_TYPE.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    return rest.empty() || rest.front() == ';';
}

size_t get_query(FILE* stream, size_t length, char* buffer) {
    size_t got = 0;
    while (got < length) {
        size_t n = std::fread(buffer + got, 1, length - got, stream);
        if (n == 0) break;  // end of input or a read error: keep what arrived
        got += n;
    }
    buffer[got] = '\0';
    return got;
}

char* ReadFormBody(FILE* stream, int64_t claimed, size_t* got) {
    *got = 0;
    if (claimed <= 0) return nullptr;
    size_t want = static_cast<uint64_t>(claimed) < MAX_FORM_BODY ? static_cast<size_t>(claimed)
                                                                 : MAX_FORM_BODY;
    size_t cap = 0;
    char* body = nullptr;
    for (;;) {
        if (*got == cap) {
            if (cap >= want) break;
            size_t next = cap == 0 ? BODY_CHUNK : cap * 2;
            if (next > want) next = want;
            char* grown = static_cast<char*>(std::realloc(body, next + 1));
            if (!grown) std::exit(1);  // allocation failure: silent, status 1
            body = grown;
            cap = next;
        }
        size_t n = std::fread(body + *got, 1, cap - *got, stream);
        if (n == 0) break;
        *got += n;
    }
    if (!body) {
        body = static_cast<char*>(std::malloc(1));
        if (!body) std::exit(1);
    }
    body[*got] = '\0';
    return body;
}

int parse_entries(PairRecord* records, const char* body, size_t length) {
    int rec = 0;
    size_t len = 0;  // characters in the current name or value
    bool inName = true;
    records[0].name[0] = '\0';
    records[0].value[0] = '\0';
    for (size_t i = 0; i < length; ++i) {
        char c = body[i];
        if (inName) {
            if (c == '=') {
                records[rec].name[len] = '\0';
                inName = false;
                len = 0;
            } else if (len < sizeof records[rec].name - 1) {
                records[rec].name[len++] = c;
            }
        } else {
            if (c == '&') {
                records[rec].value[len] = '\0';
                ++rec;
                records[rec].name[0] = '\0';
                records[rec].value[0] = '\0';
                inName = true;
                len = 0;
            } else if (len < sizeof records[rec].value - 1) {
                records[rec].value[len++] = c;
            }
        }
    }
    // A last pair without "=" keeps what it has as its name and an empty value.
    if (inName) {
        records[rec].name[len] = '\0';
        records[rec].value[0] = '\0';
    } else {
        records[rec].value[len] = '\0';
    }
    return rec + 1;
}
