// The configuration file reader.
//
// The file is read with the text-line reader into a line buffer of 1536
// bytes; CR, LF and CR LF all end a line, empty lines are skipped, and the
// rest of a line longer than 1535 characters is dropped unread. Keys are not
// trimmed ("Priority = 5" has the key "Priority "), so a key matches only as
// written.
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
#include "base/regular_file.h"
#include "base/text.h"
#include "base/text_lines.h"
#include "net/dnslook.h"
#include "params/param.h"

namespace {

constexpr int CONFIG_LINE_SIZE = 1536;

FILE* mpConfigFile = nullptr;
TextLines mConfigLines;
char mLineBuf[CONFIG_LINE_SIZE];
size_t mLineLen = 0;
int mSmartParsing = 0;

// Reads the next non-empty line into mLineBuf; length 0 means end of file.
void ReadConfigLine() { mLineLen = ReadTextLine(mConfigLines, mLineBuf, sizeof mLineBuf); }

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
    if (item[0]) CompareParam(item, settings, env, PARAM_FROM_ACCOUNT, LEVEL_ACCOUNT);
}

}  // namespace

FILE* OpenConfigFile(const char* name) {
    // Only a regular file (or a link to one) is read, and a named pipe
    // cannot stall the run.
    return OpenRegularFile(name, "r");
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

void ResetConfigReader() {
    if (mpConfigFile) std::fclose(mpConfigFile);
    mpConfigFile = nullptr;
    mLineLen = 0;
    mSmartParsing = 0;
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
        if (settings.Mode == MODE_REPORT || settings.Mode == MODE_REMOTE_DEBUG)
            ServerError(ERR_NO_CONFIG, env, settings);
        return 0;
    }
    StartTextLines(mConfigLines, mpConfigFile);

    char prefix[TEXT_SMALL + 8];
    snprintf(prefix, sizeof prefix, "user=%s;", settings.Username);
    int found = 0;

    for (ReadConfigLine(); mLineLen > 0; ReadConfigLine()) {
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
            if (EqualsNoCase(key, "SmartParsing")) {
                mSmartParsing = ParseInt(eq + 1);
            } else {
                ApplySiteKey(key, eq + 1, settings);
            }
        }
        if (mSmartParsing != 0 && found) break;
    }

    std::fclose(mpConfigFile);
    mpConfigFile = nullptr;
    StartTextLines(mConfigLines, mpConfigFile);
    ApplyRequestLimits(settings);
    DNSLookup_Configure(settings);

    if (!settings.TallyweavePath[0]) {
        CopyText(settings.TallyweavePath, "/tallyweave");
    } else {
        TrimTrailingBackslash(settings.TallyweavePath);
    }
    return found;
}
