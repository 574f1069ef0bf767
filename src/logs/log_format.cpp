// Log layouts: the built-in descriptors, the field-name tables of the W3C,
// IIS, WebSTAR and Netscape headers, and the rules that find the descriptor
// of the current file.
//
// Header lines are examined whenever they appear, so a header in the middle
// of a file replaces the descriptor from that line on and a file's own header
// wins over the site's LogFormat setting. A "#Software:" line of IIS or
// WebSTAR 2.1 only chooses the table for the "#Fields:" line that follows it.
#include "logs/log_format.h"

#include <cstring>
#include <string_view>

#include "base/html_out.h"
#include "base/levelled.h"
#include "base/settings.h"
#include "base/text.h"
#include "logs/line_reader.h"

const char LOG_FORMAT_STR_CLF[] = "Shmw1qrc";
const char LOG_FORMAT_STR_ELF[] = "Shmw1qrcfa";
const char LOG_FORMAT_STR_WLF[] = "T4h?mw?uf?arc?";
const char LOG_FORMAT_STR_IIS[] = "Chw29v?m??cr??xefa";
const char LOG_FORMAT_STR_MacHTTP[] = "T29khxc";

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
