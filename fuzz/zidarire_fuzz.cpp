// Fuzz target: a log file through layout recognition and record extraction.
//
// The input is written to a scratch file and read with ZidarIre_ParseNextLine
// seven times: with no site descriptor (the layout is recognised from header
// and data lines), with each built-in descriptor as the site's LogFormat,
// and with a descriptor taken from the input (the text before its first NUL
// byte, or else its first line). Every record must have a URL, and its texts
// must lie in the line buffer and end there (those of a JSON line lie in the
// JSON reader's own buffers); host, URL, referrer and agent must be as long
// as the record says. The first read also names a virtual host, so that the
// host test sees every line's host. Each record then goes through
// the name shortening and filters the analysis pass applies. The seeds hold
// a sample of each layout the reader recognises.
#include <cstring>
#include <string>

#include "analysis/filter.h"
#include "analysis/truncate.h"
#include "base/levelled.h"
#include "base/text.h"
#include "fuzz_support.h"
#include "logs/datetime.h"
#include "logs/line_reader.h"
#include "logs/line_time.h"
#include "logs/log_format.h"
#include "logs/zidarire.h"

namespace {

// A record's texts lie in the line buffer (only the URL may be the joined
// one of the URL buffer) and end there.
void CheckText(const char* text, bool mayBeJoined = false) {
    if (!text) return;
    const char* line = LineBuf();
    bool inLine = text >= line && text < line + LINE_BUF_SIZE;
    if (!inLine && !mayBeJoined) __builtin_trap();
    size_t room = inLine ? static_cast<size_t>(line + LINE_BUF_SIZE - text) : LINE_BUF_SIZE;
    if (std::memchr(text, '\0', room) == nullptr) __builtin_trap();
}

// A text the record gives the length of, checked as above; the length is
// its own (0 for none).
void CheckMeasured(const char* text, int32_t len, bool mayBeJoined) {
    CheckText(text, mayBeJoined);
    if ((text ? std::strlen(text) : 0) != static_cast<size_t>(len)) __builtin_trap();
}

// The shortening routines work on copies, as the analysis pass does.
void Shorten(const LogRecord& r, const ReportSettings& settings) {
    char url[TEXT_KEY];
    CopyText(url, r.url);
    TruncateCGI(url);
    char ext[TEXT_KEY];
    CopyText(ext, url);
    TruncateFileType(ext);
    NotFilteredFileType(settings, ext);
    if (r.host) {
        char host[TEXT_KEY];
        CopyText(host, r.host);
        NotFilteredDomain(settings, host);
        TruncateDomain(host, 2);
        TruncateLSD(host);
        char work[IP_NETWORK_SIZE];
        TruncateIP(host, work);
        checkIP(host);
    }
    if (r.referrer) {
        char referrer[TEXT_KEY];
        CopyText(referrer, r.referrer);
        TruncateCGI(referrer);
        NotFilteredDomain(settings, referrer);
    }
    MSIE(r.agent);
}

void ReadAll(const char* path, const char* descriptor, const ReportSettings& settings,
             const char* virtualHost = "") {
    ResetLevelledSettings();
    ZidarIre_SetVirtualHost(virtualHost);
    if (descriptor) ZidarIre_SetLogFormat(descriptor, LEVEL_SITE);
    ResetLogFormat();
    SetSepType('S');
    if (!OpenCurrentFile(path, "rb")) return;
    LogRecord record;
    while (ZidarIre_ParseNextLine(record)) {
        if (!record.url || std::strcmp(record.url, "-") == 0) __builtin_trap();
        const bool json = CurLogFormat() == LAYOUT_JSON;
        CheckMeasured(record.url, record.urlLen, true);
        CheckMeasured(record.host, record.hostLen, json);
        CheckMeasured(record.referrer, record.referrerLen, json);
        CheckMeasured(record.agent, record.agentLen, json);
        CheckText(record.realm, json);
        CheckText(record.user, json);
        CheckText(record.vhost, json);
        Shorten(record, settings);
    }
    CloseCurrentFile();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ZidarIre_InitTimeWindow();
    ZidarIre_ComputeGmtOffset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReportSettings settings;
    CgiEnvironment env;
    tw_fuzz::ResetRun(settings, env);
    CopyText(settings.FilterDomains, "example.com,.evil");
    CopyText(settings.FilterFileTypes, "gif,jpg");

    std::string descriptor;
    std::string_view log;
    tw_fuzz::SplitAtNul(data, size, descriptor, log, TEXT_KEY - 1);
    if (descriptor.empty()) {
        descriptor.assign(log.substr(0, log.find_first_of("\r\n")).substr(0, TEXT_KEY - 1));
    }
    const char* path = tw_fuzz::WriteScratch("log", log);

    ReadAll(path, nullptr, settings, "www.example.com");
    for (const char* builtIn : {LOG_FORMAT_STR_CLF, LOG_FORMAT_STR_ELF, LOG_FORMAT_STR_WLF,
                                LOG_FORMAT_STR_IIS, LOG_FORMAT_STR_MacHTTP})
        ReadAll(path, builtIn, settings);
    ReadAll(path, descriptor.c_str(), settings);
    // The span scan's time stamp of the first line, in every layout.
    SetLine(descriptor.c_str());
    GuessLineTime();
    tw_fuzz::EndRun(settings);
    return 0;
}
