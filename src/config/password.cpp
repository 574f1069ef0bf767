// The configuration file reader.
//
// The file is read through a block buffer of 8192 bytes into a line buffer of
// 1536 bytes; CR, LF and CR LF all end a line, empty lines are skipped, and
// the rest of a line longer than 1535 characters is dropped unread. Keys are
// not trimmed ("Priority = 5" has the key "Priority "), so a key matches only
// as written. The reader's buffers are its own, apart from the log reader's.
#include "config/password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/cgi_env.h"
#include "base/error_page.h"
#include "base/levelled.h"
#include "base/text.h"
#include "params/param.h"

namespace {

constexpr int CONFIG_LINE_SIZE = 1536;
constexpr int CONFIG_BLOCK_SIZE = 8192;

FILE* mpConfigFile = nullptr;
char mBigBuf[CONFIG_BLOCK_SIZE];
size_t mBigBufPos = 0;
size_t mBigBufEnd = 0;
char mLineBuf[CONFIG_LINE_SIZE];
size_t mLineLen = 0;
int mSmartParsing = 0;

// Refills the block buffer; returns whether any byte was read.
bool RefreshBigBuf() {
    mBigBufPos = 0;
    mBigBufEnd = 0;
    if (!mpConfigFile) return false;
    mBigBufEnd = std::fread(mBigBuf, 1, sizeof mBigBuf, mpConfigFile);
    return mBigBufEnd > 0;
}

// The next byte of the file, or -1 at its end.
int NextByte() {
    if (mBigBufPos >= mBigBufEnd && !RefreshBigBuf()) return -1;
    return static_cast<unsigned char>(mBigBuf[mBigBufPos++]);
}

int PeekByte() {
    if (mBigBufPos >= mBigBufEnd && !RefreshBigBuf()) return -1;
    return static_cast<unsigned char>(mBigBuf[mBigBufPos]);
}

// Skips the rest of the current line, up to and including its CR or LF.
void ReadRestOfLineFromBigBuf() {
    for (;;) {
        int c = NextByte();
        if (c < 0 || c == '\r' || c == '\n') return;
    }
}

// Reads the next non-empty line into mLineBuf; length 0 means end of file.
void ReadLineFromBigBuf() {
    mLineLen = 0;
    mLineBuf[0] = '\0';
    int c;
    while ((c = PeekByte()) == '\r' || c == '\n') ++mBigBufPos;
    for (;;) {
        c = NextByte();
        if (c < 0 || c == '\r' || c == '\n') break;
        if (mLineLen == CONFIG_LINE_SIZE - 1) {
            ReadRestOfLineFromBigBuf();  // the line is cut at 1535 characters
            break;
        }
        mLineBuf[mLineLen++] = static_cast<char>(c);
    }
    mLineBuf[mLineLen] = '\0';
}

template <size_t N>
void SetText(char (&field)[N], const char* value) {
    CopyText(field, value);
}

void ApplySiteKey(std::string_view key, const char* value, ReportSettings& s) {
    auto is = [&](const char* k) { return EqualsNoCase(key, k); };
    if (is("Networks")) {
        SetText(s.NetworksFile, value);
    } else if (is("ErrorLog")) {
        SetText(s.ErrorLog, value);
    } else if (is("TallyweavePath")) {
        SetText(s.TallyweavePath, value);
    } else if (is("RemoteDebugEnabled")) {
        s.RemoteDebugEnabled = ParseInt(value);
    } else if (is("Debug")) {
        s.Debug = ParseInt(value);
        s.DebugSources |= 1 << 3;
    } else if (is("Priority")) {
        s.Priority = ParseInt(value);
    } else if (is("FixGmt")) {
        ZidarIre_SetFixGmt(value, 3);
    } else if (is("DateFormat")) {
        ZidarIre_SetDateFormat(value, 3);
    } else if (is("LogFormat")) {
        ZidarIre_SetLogFormat(value, 3);
    } else if (is("ExtraHeader")) {
        log_SetExtraHeader(value, 3, s);
    } else if (is("ExtraFooter")) {
        log_SetExtraFooter(value, 3, s);
    } else if (is("SmartParsing")) {
        mSmartParsing = ParseInt(value);
    } else if (is("UserPasswords")) {
        SetText(s.UserPasswords, value);
    } else if (is("InternalIp")) {
        SetText(s.InternalIp, value);
    } else if (is("DNSLookupEnabled")) {
        if (s.DNSLookupEnabled == 0) s.DNSLookupEnabled = ParseInt(value);
    } else if (is("SmartMemoryEnabled")) {
        if (s.SmartMemoryDisabled == 0) s.SmartMemoryEnabled = ParseInt(value);
    } else if (is("SmartMemoryKeepEntries")) {
        s.SmartMemoryKeepEntries = ParseInt(value);
    } else if (is("SmartMemoryReclaimSize")) {
        s.SmartMemoryReclaimSize = ParseInt(value);
    } else if (is("SmartMemoryMaxMemoryToAllocate")) {
        s.SmartMemoryMaxMemoryToAllocate = ParseInt(value);
    } else if (is("FlushToServer")) {
        s.FlushToServer = ParseInt(value);
    } else if (is("ReportThreads")) {
        s.ReportThreads = ParseInt(value);
    } else if (is("search_casesensitive")) {
        s.SearchCaseSensitive = ParseInt(value);
    }
}

// Builds one item with every "%user%" replaced, cut to 243 characters.
void ApplyItem(std::string_view raw, ReportSettings& settings, const CgiEnvironment& env) {
    static constexpr std::string_view kUser = "%user%";
    char item[TEXT_KEY];
    item[0] = '\0';
    size_t i = 0;
    while (i < raw.size()) {
        if (raw.substr(i, kUser.size()) == kUser) {
            AppendText(item, settings.Username);
            i += kUser.size();
        } else {
            AppendText(item, raw.substr(i, 1));
            ++i;
        }
    }
    if (item[0]) CompareParam(item, settings, env, "ini", 4);
}

}  // namespace

FILE* OpenConfigFile(const char* name) {
    if (!name || !*name) return nullptr;
    // Opened without blocking so a named pipe cannot stall the run; only a
    // regular file (or a link to one) is read.
    int fd = open(name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "r");
    if (!f) close(fd);
    return f;
}

void TrimTrailingBackslash(char* text) {
    if (!text || !*text) return;
    size_t n = std::strlen(text);
    if (text[n - 1] == '\\' || text[n - 1] == '/') text[n - 1] = '\0';
}

void ParseUserData(const char* line, ReportSettings& settings, const CgiEnvironment& env) {
    if (!line) return;
    const char* start = line;
    for (const char* p = line;; ++p) {
        char c = *p;
        if (c == ';' || c == '\0' || c == '\r' || c == '\n') {
            ApplyItem(std::string_view(start, p - start), settings, env);
            if (c != ';') return;
            start = p + 1;
        }
    }
}

int ParseConfigFile(ReportSettings& settings, const CgiEnvironment& env) {
    mSmartParsing = 0;
    mpConfigFile = OpenConfigFile(settings.ConfigFile);
    if (!mpConfigFile) {
        mpConfigFile = OpenConfigFile("tallyweave.conf");
        // From here on the name is that of the file actually read, so the
        // remote-debugging page shows that file; when neither opens, error 9
        // names the file that was asked for.
        if (mpConfigFile) CopyText(settings.ConfigFile, "tallyweave.conf");
    }
    if (!mpConfigFile) {
        if (settings.Mode == 0 || settings.Mode == 3) ServerError(ERR_NO_CONFIG, env, settings);
        return 0;
    }
    mBigBufPos = mBigBufEnd = 0;

    char prefix[TEXT_SMALL + 8];
    snprintf(prefix, sizeof prefix, "user=%s;", settings.Username);
    int found = 0;

    for (ReadLineFromBigBuf(); mLineLen > 0; ReadLineFromBigBuf()) {
        if (mLineBuf[0] == '#' || mLineBuf[0] == ';') continue;
        char* eq = std::strchr(mLineBuf, '=');  // a NUL byte ends the line here
        if (!eq) continue;
        std::string_view key(mLineBuf, eq - mLineBuf);
        if (EqualsNoCase(key, "user")) {
            if (StartsWithNoCase(mLineBuf, prefix)) {
                found = 1;
                ParseUserData(mLineBuf, settings, env);
            }
        } else {
            ApplySiteKey(key, eq + 1, settings);
        }
        if (mSmartParsing != 0 && found) break;
    }

    std::fclose(mpConfigFile);
    mpConfigFile = nullptr;
    mBigBufPos = mBigBufEnd = 0;

    if (!settings.TallyweavePath[0]) {
        CopyText(settings.TallyweavePath, "/tallyweave");
    } else {
        TrimTrailingBackslash(settings.TallyweavePath);
    }
    return found;
}
