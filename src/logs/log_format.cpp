// Log layouts: the built-in descriptors, the field-name tables of the W3C,
// IIS, WebSTAR and Netscape headers, and the rules that find the descriptor
// of the current file.
//
// Header lines are examined whenever they appear, so a header in the middle
// of a file replaces the descriptor from that line on and a file's own header
// wins over the site's LogFormat setting. A "#Software:" line of IIS or
// WebSTAR 2.1 only chooses the table for the "#Fields:" line that follows it;
// any other "#Fields:" line with the standard W3C names is read by those
// names, whatever the software.
#include "logs/log_format.h"

#include <cstring>
#include <string_view>

#include "base/html_out.h"
#include "base/levelled.h"
#include "base/settings.h"
#include "base/text.h"
#include "logs/iso_time.h"
#include "logs/line_reader.h"

const char LOG_FORMAT_STR_CLF[] = "Shmw1qrc";
const char LOG_FORMAT_STR_ELF[] = "Shmw1qrcfa";
const char LOG_FORMAT_STR_WLF[] = "T4h?mw?uf?arc?";
const char LOG_FORMAT_STR_IIS[] = "Chw29v?m??cr??xefa";
const char LOG_FORMAT_STR_MacHTTP[] = "T29khxc";
const char LOG_FORMAT_STR_VHOST_ELF[] = "SVhmw1qrcfa";
const char LOG_FORMAT_STR_ALB[] = "S?I?h????r??cQa";
const char LOG_FORMAT_STR_CLASSIC_ELB[] = "SI?h????r??cQa";

namespace {

struct FieldName {
    const char* name;
    char code;
};

// W3C extended names, compared without regard to case.
const FieldName mW3cFields[] = {
    {"DATE", '2'},        {"TIME", '9'},           {"RESULT", 'k'},      {"HOSTNAME", 'h'},
    {"URL", 'x'},         {"BYTES_SENT", 'c'},     {"AGENT", 'a'},       {"BYTES", 'c'},
    {"CS-HOST", 'n'},     {"CS-IP", 'p'},          {"CS-STATUS", 'r'},   {"CS-URI", 'x'},
    {"REFERER", 'f'},     {"SEARCH_ARGS", 'e'},    {"USER", 'w'},        {"C-DNS", 'n'},
    {"C-IP", 'p'},        {"C-URI-QUERY", 'e'},    {"CS-URI-STEM", 'x'}, {"SC-STATUS", 'r'},
    {"CS(REFERER)", 'f'}, {"CS(USER-AGENT)", 'a'},
};

// IIS names, compared without regard to case.
const FieldName mIis4Fields[] = {
    {"c-ip", 'h'},        {"c-username", 'w'},  {"cs-username", 'w'},    {"cs-uri-query", 'e'},
    {"cs-uri-stem", 'x'}, {"cs(Referer)", 'f'}, {"cs(User-Agent)", 'a'}, {"date", '3'},
    {"s-ip", 'm'},        {"sc-bytes", 'c'},    {"sc-status", 'r'},      {"time", '9'},
};

// The standard W3C extended names, as HTTP.sys, NetScaler, Oracle and
// CloudFront write them, compared without regard to case. Later fields
// overwrite earlier ones, so CloudFront's x-host-header (the name the visitor
// asked for) wins over its cs(Host) (the distribution's own name).
const FieldName mW3cExtendedFields[] = {
    {"date", '3'},        {"time", '9'},           {"c-ip", 'p'},        {"c-dns", 'n'},
    {"cs-username", 'w'}, {"c-username", 'w'},     {"cs-uri-stem", 'x'}, {"cs-uri-query", 'e'},
    {"cs-uri", 'x'},      {"sc-status", 'r'},      {"sc-bytes", 'c'},    {"bytes", 'c'},
    {"cs(Referer)", 'f'}, {"cs(User-Agent)", 'a'}, {"cs(Host)", 'V'},    {"x-host-header", 'V'},
    {"cs-host", 'V'},     {"s-ip", 'm'},           {"s-sitename", '?'},
};

// WebSTAR names after the first 20 W3C rows, compared with regard to case.
const FieldName mWebStarExtraFields[] = {
    {"CS(HOST)", 'm'},    {"CS(REFERER)", 'f'}, {"CS(USER-AGENT)", 'a'},  {"CS-URI-QUERY", 'e'},
    {"RESULT_CODE", 'r'}, {"HOST", 'm'},        {"CONNECTION_NAME", 'm'},
};
constexpr int WEBSTAR_SHARED_ROWS = 20;

// Netscape names, compared with regard to case.
const FieldName mNetscapeFields[] = {
    {"%Ses->client.ip%", 'h'},
    {"%SYSDATE%", '1'},
    {"%Req->reqpb.clf-request%", 'q'},
    {"%Req->srvhdrs.clf-status%", 'r'},
    {"%Req->srvhdrs.content-length%", 'c'},
    {"%Req->headers.referer%", 'f'},
    {"%Req->headers.user-agent%", 'a'},
    {"%Req->vars.auth-user%", 'w'},
};

bool mFormatKnown = false;
char mKnownFormatBuf[TEXT_KEY];
int mCurLogFormat = LAYOUT_NONE;
char mSepType = 'S';
int mDebugEnabled = 0;
bool mW3cSepPending = false;  // the W3C extended separator waits for a data line
bool mW3cReferrerEncoded = false;

std::vector<FormatLabelRun> mLabels;

void Label(FormatLabel label) {
    if (!mDebugEnabled) return;
    if (!mLabels.empty() && mLabels.back().label == label && mLabels.back().repeat < UINT32_MAX) {
        ++mLabels.back().repeat;
    } else {
        mLabels.push_back(FormatLabelRun{label, 1});
    }
}

bool StartsWith(const char* text, std::string_view prefix) {
    return std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

// The text of the line from position index on, or its end when it is shorter.
char* FromIndex(char* line, size_t index) {
    size_t len = std::strlen(line);
    return line + (index < len ? index : len);
}

// Builds the descriptor in force from a field list: sep, then one code per
// field cut with the blank cutter. stopAtEmpty ends the list at the first
// empty field; otherwise every field until the end of the line counts.
template <typename Lookup>
void BuildFromHeader(char* list, char sep, bool stopAtEmpty, Lookup lookup) {
    int n = 0;
    mKnownFormatBuf[n++] = sep;
    FieldCursor& f = Field();
    f.pFieldStart = list;
    while (*f.pFieldStart && n < TEXT_KEY - 1) {
        ParseField();
        f.pFieldStart = f.pNextFieldStart;
        if (f.ValidLen == 0) {
            if (stopAtEmpty) break;
            mKnownFormatBuf[n++] = '?';
            continue;
        }
        mKnownFormatBuf[n++] = lookup(f.pValidStart);
    }
    mKnownFormatBuf[n] = '\0';
    mFormatKnown = true;
    TrimLogFormat(mKnownFormatBuf);
}

// Calls visit with each blank-separated name of a header's field list (cut
// to 63 characters), without cutting the line; stops when visit is true.
template <typename Visit>
bool AnyField(const char* list, Visit visit) {
    char name[64];
    const char* p = list;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        size_t n = 0;
        while (p[n] && p[n] != ' ' && p[n] != '\t') ++n;
        size_t k = n < sizeof name - 1 ? n : sizeof name - 1;
        std::memcpy(name, p, k);
        name[k] = '\0';
        if (visit(name)) return true;
        p += n;
    }
    return false;
}

// True when a "#Fields:" list names a date the WebSTAR table knows.
bool HasWebStarDate(const char* list) {
    return AnyField(list, [](const char* name) {
        char c = WebStarFieldChar(name, true);
        return c == '3' || c == '5';
    });
}

// True when a list names a date by the standard W3C names.
bool HasW3cDate(const char* list) {
    return AnyField(list, [](const char* name) { return W3cExtendedFieldChar(name) == '3'; });
}

bool HasField(const char* list, const char* wanted) {
    return AnyField(list, [wanted](const char* name) { return EqualsNoCase(name, wanted); });
}

// The first blank-separated word of line and the text after it.
std::string_view FirstWord(const char* line) {
    const char* blank = std::strchr(line, ' ');
    return blank ? std::string_view(line, static_cast<size_t>(blank - line))
                 : std::string_view(line);
}

// A load balancer's request type word.
bool IsBalancerType(std::string_view w) {
    return w == "http" || w == "https" || w == "h2" || w == "grpcs" || w == "ws" || w == "wss";
}

}  // namespace

bool IsVhostElfLine(const char* line) {
    const char* bracket = std::strstr(line, " [");
    if (!bracket) return false;
    std::string_view first = FirstWord(line);
    size_t colon = first.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == first.size()) return false;
    if (first.find(':', colon + 1) != std::string_view::npos) return false;
    for (size_t i = colon + 1; i < first.size(); ++i)
        if (first[i] < '0' || first[i] > '9') return false;
    int words = 1;
    for (const char* p = line; p < bracket; ++p)
        if (*p == ' ' && p[1] != ' ') ++words;
    return words == 4;
}

namespace {

void UseBuiltIn(const char* descriptor, int layout, FormatLabel label) {
    CopyText(mKnownFormatBuf, descriptor);
    mFormatKnown = true;
    mCurLogFormat = layout;
    Label(label);
}

}  // namespace

void ResetLogFormat() {
    mFormatKnown = false;
    mCurLogFormat = LAYOUT_NONE;
    mW3cSepPending = false;
    mW3cReferrerEncoded = false;
}

void ResetLogFormatState() {
    ResetLogFormat();
    mSepType = 'S';
    SetLogFormatDebug(0);
}

void SetLogFormatDebug(int enabled) {
    mDebugEnabled = enabled;
    mLabels.clear();
}

const char* FormatLabelName(FormatLabel label) {
    switch (label) {
        case FORMAT_LABEL_SPECIFIED:
            return "";
        case FORMAT_LABEL_IIS_PWS:
            return "IIS/PWS";
        case FORMAT_LABEL_WEBSITE:
            return "WebSite Windows Log Format";
        case FORMAT_LABEL_MACHTTP:
            return "WebSTAR/MacHTTP";
        case FORMAT_LABEL_CLF_ELF:
            return "CLF/ELF";
        case FORMAT_LABEL_WEBSTAR_CLF_ELF:
            return "WebStar CLF/ELF";
        case FORMAT_LABEL_WEBSTAR_LOG_FORMAT:
            return "WebStar LogFormat";
        case FORMAT_LABEL_WEBSTAR_FIELDS:
            return "WebStar Fields";
        case FORMAT_LABEL_W3C_IIS4:
            return "W3C: IIS4";
        case FORMAT_LABEL_W3C_WEBSTAR21:
            return "W3C: WebStar 2.1";
        case FORMAT_LABEL_NETSCAPE:
            return "Netscape";
        case FORMAT_LABEL_W3C_EXTENDED:
            return "W3C Extended";
        case FORMAT_LABEL_JSON_LINES:
            return "JSON lines";
        case FORMAT_LABEL_CLASSIC_ELB:
            return "Classic Load Balancer";
        case FORMAT_LABEL_ALB:
            return "Application Load Balancer";
        case FORMAT_LABEL_VHOST_ELF:
            return "CLF/ELF with virtual host";
    }
    return "";
}

std::vector<FormatLabelRun> TakeFormatLabels() {
    std::vector<FormatLabelRun> taken;
    taken.swap(mLabels);
    return taken;
}

bool LogFormatKnown() { return mFormatKnown; }
const char* KnownLogFormat() { return mKnownFormatBuf; }
int CurLogFormat() { return mCurLogFormat; }
char SepType() { return mSepType; }
void SetSepType(char sep) { mSepType = sep; }

char W3cFieldChar(const char* name) {
    for (const auto& row : mW3cFields)
        if (EqualsNoCase(name, row.name)) return row.code;
    return '?';
}

char W3cExtendedFieldChar(const char* name) {
    for (const auto& row : mW3cExtendedFields)
        if (EqualsNoCase(name, row.name)) return row.code;
    return '?';
}

void SettleW3cSeparator(const char* line) {
    if (!mW3cSepPending) return;
    mW3cSepPending = false;
    mKnownFormatBuf[0] = std::strchr(line, '\t') ? 'T' : 'S';
}

bool W3cReferrerEncoded() { return mW3cReferrerEncoded; }

char Iis4FieldChar(const char* name) {
    for (const auto& row : mIis4Fields)
        if (EqualsNoCase(name, row.name)) return row.code;
    return '?';
}

char WebStarFieldChar(const char* name, bool fieldsHeader) {
    for (int i = 0; i < WEBSTAR_SHARED_ROWS; ++i) {
        if (std::strcmp(name, mW3cFields[i].name) != 0) continue;
        if (i == 0) return fieldsHeader ? '3' : '5';  // DATE
        if (i == 2) return fieldsHeader ? 'r' : 'k';  // RESULT
        return mW3cFields[i].code;
    }
    for (const auto& row : mWebStarExtraFields)
        if (std::strcmp(name, row.name) == 0) return row.code;
    return '?';
}

char NetscapeFieldChar(const char* name) {
    for (const auto& row : mNetscapeFields)
        if (std::strcmp(name, row.name) == 0) return row.code;
    return '?';
}

int GrokLineFormat() {
    const char* special = ZidarIre_GetSpecialLogFormat();
    if (special && *special) {
        CopyText(mKnownFormatBuf, special);
        mFormatKnown = true;
        mCurLogFormat = LAYOUT_SPECIFIED;
        Label(FORMAT_LABEL_SPECIFIED);
        return 1;
    }
    // Today's layouts, recognised by their shapes before separators are
    // counted.
    const char* line = LineBuf();
    if (line[0] == '{') {
        UseBuiltIn("S", LAYOUT_JSON, FORMAT_LABEL_JSON_LINES);
        return 1;
    }
    if (StartsWithIsoDateTime(line) && std::strchr(line, '"')) {
        UseBuiltIn(LOG_FORMAT_STR_CLASSIC_ELB, LAYOUT_CLASSIC_ELB, FORMAT_LABEL_CLASSIC_ELB);
        return 1;
    }
    std::string_view first = FirstWord(line);
    if (IsBalancerType(first) && first.size() < std::strlen(line) &&
        StartsWithIsoDateTime(line + first.size() + 1)) {
        UseBuiltIn(LOG_FORMAT_STR_ALB, LAYOUT_ALB, FORMAT_LABEL_ALB);
        return 1;
    }
    if (IsVhostElfLine(line)) {
        UseBuiltIn(LOG_FORMAT_STR_VHOST_ELF, LAYOUT_VHOST_ELF, FORMAT_LABEL_VHOST_ELF);
        return 1;
    }
    int blanks = 0, tabs = 0, commas = 0;
    for (const char* p = LineBuf(); *p; ++p) {
        if (*p == ' ')
            ++blanks;
        else if (*p == '\t')
            ++tabs;
        else if (*p == ',')
            ++commas;
    }
    if (commas > 14) {
        UseBuiltIn(LOG_FORMAT_STR_IIS, LAYOUT_IIS_COMMA, FORMAT_LABEL_IIS_PWS);
    } else if (tabs == 12) {
        UseBuiltIn(LOG_FORMAT_STR_WLF, LAYOUT_WEBSITE, FORMAT_LABEL_WEBSITE);
    } else if (tabs == 5) {
        UseBuiltIn(LOG_FORMAT_STR_MacHTTP, LAYOUT_MACHTTP, FORMAT_LABEL_MACHTTP);
    } else if (blanks >= 6) {
        UseBuiltIn(LOG_FORMAT_STR_ELF, LAYOUT_CLF_ELF, FORMAT_LABEL_CLF_ELF);
    } else {
        return 0;
    }
    return 1;
}

void GrokWebStarLine() {
    char* line = LineBuf();
    bool fieldsHeader;
    char* list;
    if (StartsWith(line, "!!LOG_FORMAT COMMON_LOG_FORMAT")) {
        UseBuiltIn(LOG_FORMAT_STR_ELF, LAYOUT_WEBSTAR_LOG_FORMAT, FORMAT_LABEL_WEBSTAR_CLF_ELF);
        return;
    } else if (StartsWith(line, "!!LOG_FORMAT ")) {
        list = FromIndex(line, 13);
        fieldsHeader = false;
        mCurLogFormat = LAYOUT_WEBSTAR_LOG_FORMAT;
        Label(FORMAT_LABEL_WEBSTAR_LOG_FORMAT);
    } else if (StartsWith(line, "#Fields:") && mCurLogFormat != LAYOUT_W3C_IIS &&
               mCurLogFormat != LAYOUT_W3C_WEBSTAR) {
        list = FromIndex(line, 9);
        if (!HasWebStarDate(list) && HasW3cDate(list)) {
            // Not WebSTAR's own names: the standard W3C names, whatever the
            // software. The separator is the data lines' own.
            mW3cReferrerEncoded = HasField(list, "x-edge-location");
            BuildFromHeader(list, 'S', false, W3cExtendedFieldChar);
            mW3cSepPending = true;
            mCurLogFormat = LAYOUT_W3C_EXTENDED;
            Label(FORMAT_LABEL_W3C_EXTENDED);
            return;
        }
        fieldsHeader = true;
        mCurLogFormat = LAYOUT_WEBSTAR_FIELDS;
        Label(FORMAT_LABEL_WEBSTAR_FIELDS);
    } else {
        return;
    }
    BuildFromHeader(list, 'T', true, [fieldsHeader](const char* name) {
        return WebStarFieldChar(name, fieldsHeader);
    });
}

void GrokW3cLine() {
    char* line = LineBuf();
    // Every IIS from 5.0 on names itself "Internet Information Services";
    // its W3C logs have the same field names as those of IIS 4.
    if (StartsWith(line, "#Software: Microsoft Internet Information Server") ||
        StartsWith(line, "#Software: Microsoft Internet Information Services") ||
        StartsWith(line, "#Software: Dolphin Speedstar")) {
        mCurLogFormat = LAYOUT_W3C_IIS;
        Label(FORMAT_LABEL_W3C_IIS4);
        return;
    }
    if (std::strcmp(line, "#Software: WebSTAR/2.1") == 0) {
        mCurLogFormat = LAYOUT_W3C_WEBSTAR;
        Label(FORMAT_LABEL_W3C_WEBSTAR21);
        return;
    }
    if (mCurLogFormat != LAYOUT_W3C_IIS && mCurLogFormat != LAYOUT_W3C_WEBSTAR) return;
    if (StartsWith(line, "#Date:")) return;
    if (!StartsWith(line, "#Fields:")) return;
    char* list = FromIndex(line, 9);
    if (mCurLogFormat == LAYOUT_W3C_WEBSTAR)
        BuildFromHeader(list, 'T', false, W3cFieldChar);
    else
        BuildFromHeader(list, 'S', false, Iis4FieldChar);
}

void GrokNetscapeLine() {
    char* line = LineBuf();
    if (std::strchr(line, '\t')) return;
    BuildFromHeader(FromIndex(line, 7), 'S', false, NetscapeFieldChar);
    mCurLogFormat = LAYOUT_NETSCAPE;
    Label(FORMAT_LABEL_NETSCAPE);
}
