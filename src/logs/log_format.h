// Log layouts: the descriptor language and the recognition of each file's
// layout.
//
// A descriptor is a short text, one separator letter ('S' blanks, 'T' tabs,
// 'C' comma and blank) and one code letter per field. The descriptor in force
// for the current file comes from its header lines ("!!LOG_FORMAT",
// "#Software:" and "#Fields:", "format="), from the site's LogFormat setting,
// or from counting separators in its first data line. All functions work on
// the current line of the line reader and cut it in place.
#pragma once

#include <cstdint>
#include <vector>

/// Built-in descriptors.
extern const char LOG_FORMAT_STR_CLF[];
extern const char LOG_FORMAT_STR_ELF[];
extern const char LOG_FORMAT_STR_WLF[];
extern const char LOG_FORMAT_STR_IIS[];
extern const char LOG_FORMAT_STR_MacHTTP[];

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
char Iis4FieldChar(const char* name);
/// fieldsHeader: true for a "#Fields:" line, false for "!!LOG_FORMAT ".
char WebStarFieldChar(const char* name, bool fieldsHeader);
char NetscapeFieldChar(const char* name);
