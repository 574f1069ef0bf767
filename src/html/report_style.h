// The report page's style sheet: on a phone-sized screen the report reflows
// to the screen's width; on a wider one nothing in it applies, so the page
// looks as it always has.
#pragma once

/// The <style> element of the report's head, with its line end.
extern const char REPORT_PHONE_STYLE[];
