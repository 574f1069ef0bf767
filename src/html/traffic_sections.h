// The sections after the eleven: Status Codes, Visitors, Bandwidth per URL,
// Methods and Protocols, and Robots and Crawlers, written from the traffic tallies in the page
// style of the others. The row selections here are also what the JSON and
// CSV outputs show, so the figures of every output are the same.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/traffic.h"
#include "html/range_days.h"

struct ReportSettings;
struct AnalysisTallies;

/// A status class (1 for 1xx ... 5 for 5xx, 0 for codes outside 100..599)
/// and the codes of it that were seen, ascending.
struct StatusClass {
    int klass;
    int32_t hits;
    std::vector<int> codes;
};
std::vector<StatusClass> StatusClasses(const TrafficTallies& t);
/// "Success", "Not Found", ...; empty for a code without a common name.
const char* StatusClassName(int klass);
const char* StatusReason(int code);

/// The URL rows the bandwidth section shows, within its limits.
std::vector<const ByteCount*> ShownBandwidthRows(const ReportSettings& settings,
                                                 const TrafficTallies& t);

/// The robot agents the Robots section shows, within its limits.
std::vector<const ByteCount*> ShownRobotRows(const ReportSettings& settings,
                                             const TrafficTallies& t);

/// The share of part in total as the page rounds it.
double ShareOf(double part, double total);

void ShowStatusCodes(const ReportSettings& settings, const AnalysisTallies& t);
void ShowVisitors(const ReportSettings& settings, const AnalysisTallies& t);
void ShowBandwidthUrls(const ReportSettings& settings, const AnalysisTallies& t);
void ShowMethods(const ReportSettings& settings, const AnalysisTallies& t);
void ShowRobots(const ReportSettings& settings, const AnalysisTallies& t);

/// Writes the sections asked for, in their fixed order, each followed by
/// after(context).
void WriteTrafficSections(const ReportSettings& settings, const AnalysisTallies& t,
                          void (*after)(const ReportSettings&));
