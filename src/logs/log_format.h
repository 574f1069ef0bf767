// Log layouts: the descriptor language and the recognition of each file's
// layout.
//
// A descriptor is a short text, one separator letter ('S' blanks, 'T' tabs,
// 'C' comma and blank) and one code letter per field. The descriptor in force
// for the current file comes from its header lines ("!!LOG_FORMAT",
// "#Software:" and "#Fields:", "format="), from the site's LogFormat setting,
// or from its first data line: the shapes of today's layouts (JSON lines,
// load-balancer lines, virtual-host CLF/ELF), else the count of its
// separators. All functions work on the current line of the line reader and
// cut it in place. docs/log-layouts.md tells every letter and rule.
#pragma once

#include <cstdint>
#include <vector>

/// Built-in descriptors.
extern const char LOG_FORMAT_STR_CLF[];
extern const char LOG_FORMAT_STR_ELF[];
extern const char LOG_FORMAT_STR_WLF[];
extern const char LOG_FORMAT_STR_IIS[];
extern const char LOG_FORMAT_STR_MacHTTP[];
extern const char LOG_FORMAT_STR_VHOST_ELF[];
extern const char LOG_FORMAT_STR_ALB[];
extern const char LOG_FORMAT_STR_CLASSIC_ELB[];

/// Layout numbers: how the current file's descriptor was obtained.
enum LogLayout {
    LAYOUT_NONE = 0,
    LAYOUT_WEBSTAR_LOG_FORMAT = 1,
    LAYOUT_WEBSTAR_FIELDS = 2,
    LAYOUT_IIS_COMMA = 3,
    LAYOUT_W3C_IIS = 4,
    LAYOUT_WEBSITE = 5,
    LAYOUT_MACHTTP = 6,
    LAYOUT_NETSCAPE = 7,
    LAYOUT_SPECIFIED = 8,
    LAYOUT_W3C_WEBSTAR = 9,
    LAYOUT_CLF_ELF = 10,
    LAYOUT_W3C_EXTENDED = 11,  // a "#Fields:" line of any other W3C software
    LAYOUT_ALB = 12,           // application load balancer
    LAYOUT_CLASSIC_ELB = 13,   // classic load balancer
    LAYOUT_VHOST_ELF = 14,     // CLF/ELF led by "vhost:port"
    LAYOUT_JSON = 15,          // one JSON object per line
};

/// Start of a file: no descriptor known, layout number 0. The separator in
/// force is kept (it carries over from file to file).
void ResetLogFormat();
/// Start of a run: as ResetLogFormat, the separator back to blanks, no
/// debug labels.
void ResetLogFormatState();
/// Turns the debug labels on (non-zero) or off; see TakeFormatLabels.
void SetLogFormatDebug(int enabled);

/// What the recognition found, as the debugging table's Format cell names
/// it. FORMAT_LABEL_SPECIFIED stands for the site's own descriptor.
enum FormatLabel : uint8_t {
    FORMAT_LABEL_SPECIFIED,
    FORMAT_LABEL_IIS_PWS,
    FORMAT_LABEL_WEBSITE,
    FORMAT_LABEL_MACHTTP,
    FORMAT_LABEL_CLF_ELF,
    FORMAT_LABEL_WEBSTAR_CLF_ELF,
    FORMAT_LABEL_WEBSTAR_LOG_FORMAT,
    FORMAT_LABEL_WEBSTAR_FIELDS,
    FORMAT_LABEL_W3C_IIS4,
    FORMAT_LABEL_W3C_WEBSTAR21,
    FORMAT_LABEL_NETSCAPE,
    FORMAT_LABEL_W3C_EXTENDED,
    FORMAT_LABEL_JSON_LINES,
    FORMAT_LABEL_CLASSIC_ELB,
    FORMAT_LABEL_ALB,
    FORMAT_LABEL_VHOST_ELF,
};
/// A label given `repeat` times in a row.
struct FormatLabelRun {
    FormatLabel label;
    uint32_t repeat;
};
/// The name shown for a label ("W3C: IIS4"); empty for the specified one,
/// which is shown with its descriptor.
const char* FormatLabelName(FormatLabel label);
/// The labels given since the last call (only while debugging is on), in
/// the order they were given; the collection starts empty again.
std::vector<FormatLabelRun> TakeFormatLabels();

/// For a data line when no descriptor is in force: takes the site's
/// descriptor, or recognises the layout by its separators. Returns 1 when a
/// descriptor is now in force, 0 when the line gives none.
int GrokLineFormat();
/// Header lines beginning with "!!LOG_FORMAT " or "#Fields:".
void GrokWebStarLine();
/// Header lines beginning with '#' (after GrokWebStarLine): "#Software:"
/// of IIS, Dolphin Speedstar or WebSTAR 2.1, then their "#Fields:" line.
void GrokW3cLine();
/// Header lines beginning with "format=".
void GrokNetscapeLine();

/// A CLF/ELF line led by the virtual host: "name:port host ident user
/// [date]": the first word has one ':' followed by digits alone, and four
/// words stand before the bracketed date.
bool IsVhostElfLine(const char* line);

/// True when a descriptor is in force for the current file.
bool LogFormatKnown();
/// The descriptor in force (valid while LogFormatKnown()); a module buffer.
const char* KnownLogFormat();
/// The layout number of the current file.
int CurLogFormat();
/// The separator letter in force ('S', 'T' or 'C'); persists between lines
/// and files.
char SepType();
void SetSepType(char sep);

/// Looks a header field name up in a table; '?' when no row matches.
char W3cFieldChar(const char* name);
/// The standard W3C extended names (any software), without regard to case.
char W3cExtendedFieldChar(const char* name);
/// For a data line of a W3C extended log whose separator is not yet known:
/// takes tabs when the line holds one, blanks otherwise.
void SettleW3cSeparator(const char* line);
/// True when the referrer of the current W3C extended log is URL-encoded.
bool W3cReferrerEncoded();
char Iis4FieldChar(const char* name);
/// fieldsHeader: true for a "#Fields:" line, false for "!!LOG_FORMAT ".
char WebStarFieldChar(const char* name, bool fieldsHeader);
char NetscapeFieldChar(const char* name);
