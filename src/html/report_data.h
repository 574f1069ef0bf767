// The report as data: the summary box and every section asked for, with the
// rows the page shows and the page's figures, for the JSON and CSV outputs.
//
// BuildReportData selects rows exactly as the page writers do (the same
// sorting, the same Top and At-least limits, the same shares), so a JSON or
// CSV report of a request holds the numbers of its page. The JSON document
// follows the schema of docs/json-schema.md (version REPORT_SCHEMA_VERSION);
// the CSV file holds one table after another, each row led by its section
// and table name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ReportSettings;
struct AnalysisTallies;

struct DataValue {
    enum Kind { INT, REAL, TEXT, BOOL, NONE };
    Kind kind;
    int64_t i;
    double d;
    int decimals;  // of a REAL, as the page prints it
    std::string s;
};

DataValue DataInt(int64_t value);
DataValue DataReal(double value, int decimals);
DataValue DataText(std::string_view text);
DataValue DataBool(bool value);

struct DataField {
    std::string name;
    DataValue value;
};

struct DataTable {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::vector<DataValue>> rows;
};

struct DataSection {
    std::string id;  // the page's anchor name
    std::string title;
    std::vector<DataField> summary;
    std::vector<DataTable> tables;
};

struct ReportData {
    std::vector<DataField> summary;  // the summary box
    bool logsInRange;
    std::vector<std::string> unopenableLogs;
    bool memoryWarning;
    std::vector<std::string> reclaimedLists;  // the lists the warning names
    std::vector<DataSection> sections;        // in the page's order
};

/// Orders the rows of the record's lists as the page would and collects the
/// report.
ReportData BuildReportData(const ReportSettings& settings, AnalysisTallies& tallies);

/// The whole report as one JSON document or one CSV file, to Out().
void WriteReportJson(const ReportSettings& settings, AnalysisTallies& tallies);
void WriteReportCsv(const ReportSettings& settings, AnalysisTallies& tallies);
