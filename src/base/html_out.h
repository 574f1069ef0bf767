// The page writer's output stream and its one escaping writer.
//
// Every page is written piece by piece with printf-style literal formats to
// Out(), which is standard output unless a test points it elsewhere. Every
// text that comes from outside (a log, the request) goes through
// WriteEscaped at the place it is written, in element text and attribute
// values alike, so no escaping can be undone later.
#pragma once

#include <cstdio>
#include <string_view>

/// The CGI header of every page: HTML in UTF-8, then the empty line.
inline constexpr char CGI_CONTENT_TYPE[] = "Content-type: text/html; charset=utf-8\n\n";
/// The declarations every page's head begins with (right after "<head>\n"):
/// the page is UTF-8, and as wide as the screen it is read on.
inline constexpr char PAGE_HEAD_DECLARATIONS[] =
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";

/// The stream pages are written to (standard output by default).
FILE* Out();
/// Points the page output at stream (null: back to standard output).
void SetOut(FILE* stream);

/// Writes text with & < > " ' replaced by their character references, and
/// every byte that is not part of well-formed UTF-8 by U+FFFD (the page is
/// UTF-8 whatever the text holds).
void WriteEscaped(std::string_view text);
/// Same, to a given stream.
void WriteEscapedTo(FILE* stream, std::string_view text);

/// True when url may be written as a link: an http, https or ftp address
/// (scheme compared without case) or a site path beginning with a single '/'.
bool IsLinkableUrl(std::string_view url);
/// Writes a link to target showing text, or the text alone when target is no
/// address a visitor may safely follow (both escaped).
void WriteLinkOrText(std::string_view target, std::string_view text);
