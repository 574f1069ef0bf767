// The report settings record: everything one run knows about the report it is
// to produce. One instance per run, owned by the entry point and passed by
// reference to every stage. Texts are fixed-size, terminated arrays (capacity
// includes the terminator); only ExtraHeader and ExtraFooter are heap texts.
#pragma once

#include <climits>
#include <cstdint>

/// A value the request did not give at all (see the Request fields).
constexpr int32_t REQUEST_NOT_GIVEN = INT32_MIN;

struct SectionLimits {
    int32_t Enabled;       // non-zero: the section is produced
    int32_t Top;           // rows to list; 0 lists all
    int32_t Greater;       // rows whose count is below this end the listing
    int32_t TopIsPercent;  // Top is a percentage; never cleared once set
};

constexpr int TEXT_KEY = 244;    // keys, fields, patterns, descriptors
constexpr int TEXT_PATH = 260;   // paths
constexpr int TEXT_SMALL = 100;  // CGI variables, user names, passwords

/// What a run produces: a report, or one of the information pages.
enum RunMode : int32_t {
    MODE_REPORT = 0,
    MODE_ABOUT = 1,
    MODE_CREDITS = 2,
    MODE_REMOTE_DEBUG = 3,
};

struct ReportSettings {
    char ConfigFile[TEXT_PATH];
    char TallyweavePath[TEXT_PATH];
    char Find[TEXT_KEY];
    uint8_t FindCaseSensitive;
    uint8_t FindPattern;
    char AccountFind[TEXT_KEY];
    char FormFind[TEXT_KEY];
    char Title[TEXT_KEY];
    char HomeURL[TEXT_KEY];
    char FilterDomains[TEXT_KEY];
    char FilterFileTypes[TEXT_KEY];
    char DateStart[20];
    char DateEnd[20];
    char SM[3];
    char SD[3];
    int32_t SY4;
    char EM[3];
    char ED[3];
    int32_t EY4;
    char LogsSpec[TEXT_PATH];
    char AccessLog[TEXT_PATH];
    char Summary[TEXT_PATH];
    int32_t Yday;
    int32_t Weekday;
    int32_t Timing;
    SectionLimits BadURLs;
    SectionLimits Browser;
    SectionLimits Requests;
    SectionLimits Network;
    SectionLimits Domain;
    SectionLimits Search;
    int32_t SearchCaseSensitive;
    SectionLimits Referrals;
    SectionLimits BadReferrers;
    int32_t BadUrlReferrers;
    int32_t FilterReferrers;
    int32_t Subdirs;
    char NetworksFile[TEXT_PATH];
    char Username[TEXT_SMALL];
    char Password[TEXT_SMALL];
    char ErrorLog[TEXT_PATH];
    char AccountPassword[TEXT_SMALL];
    int32_t RemoteDebugEnabled;
    int32_t Debug;
    int32_t DebugSources;
    int32_t Priority;
    char* ExtraFooter;  // owned heap text or null
    char* ExtraHeader;  // owned heap text or null
    int32_t Mode;       // a RunMode
    char InternalIp[TEXT_KEY];
    char UserPasswords[TEXT_PATH];
    char AuthRealm[TEXT_KEY];
    char AuthUser[TEXT_KEY];
    char VirtualHost[TEXT_KEY];  // account item: only lines of this virtual host count
    int32_t ShowQuery;
    int32_t DNSLookupEnabled;
    int32_t SmartMemoryEnabled;
    int32_t SmartMemoryDisabled;
    int32_t SmartMemoryKeepEntries;
    int32_t SmartMemoryReclaimSize;
    int32_t SmartMemoryMaxMemoryToAllocate;
    int32_t FlushToServer;
    int32_t DNSLookupTimeout;     // seconds one reverse or forward lookup may take
    int32_t DNSLookupTimeLimit;   // seconds all lookups of a run may take together
    char DNSServers[TEXT_KEY];    // "address[:port]" list; empty: the system's
    int32_t MaxReports;           // reports that may run at once (0: the number of cores)
    char ReportSlots[TEXT_PATH];  // directory of the slot lock files; empty: no bound
    // What the request asked for the switches it may only tighten, applied
    // once the configuration file has been read (REQUEST_NOT_GIVEN when it
    // said nothing).
    int32_t RequestDNSLookup;
    int32_t RequestSmartMemoryDisabled;
    int32_t RequestPriority;
    // The sections after the eleven, each off unless asked for.
    int32_t StatusCodes;           // status codes by class
    int32_t Visitors;              // distinct hosts and visitors, in all and per day
    SectionLimits BandwidthUrls;   // URLs by bytes served; Greater counts bytes
    int32_t Methods;               // request methods and protocol versions
    SectionLimits Robots;          // robots' requests, bytes and agents
    int32_t ExcludeRobots;         // robots left out of everything but Robots
    int32_t Output;                // OUTPUT_HTML, OUTPUT_JSON or OUTPUT_CSV
    int32_t ReportThreads;         // site key: worker processes per report; 0 default
    int32_t RequestReportThreads;  // the request's wish; it can only lower the site's
};

/// What a report run writes.
enum OutputKind { OUTPUT_HTML = 0, OUTPUT_JSON = 1, OUTPUT_CSV = 2 };

struct CgiEnvironment;

/// The cores this process may run on (at least 1): the default number of
/// a report's workers.
int MachineCores();

/// Sets every field of settings to its default and clears env (all texts
/// empty, CommandLine 0). The first call of a run.
void initialize(ReportSettings& settings, CgiEnvironment& env);

/// Frees ExtraFooter, then ExtraHeader, and nulls both. Safe to call twice.
void EndTallyweaveCleanup(ReportSettings& settings);
