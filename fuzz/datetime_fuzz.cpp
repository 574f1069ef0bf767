// Fuzz target: the date guesser and the date and time field parsers.
//
// The input (cut at its first NUL, as a line would be) becomes the current
// line, and GuessDateTimeFromLine guesses its time stamp under each of the
// six date orders; every field parser then reads the same text.
#include <cstring>
#include <ctime>
#include <string>

#include "base/levelled.h"
#include "fuzz_support.h"
#include "logs/datetime.h"
#include "logs/line_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ZidarIre_InitTimeWindow();
    ZidarIre_ComputeGmtOffset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw_fuzz::ResetRunState();
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::strlen(text.c_str()));
    static const char* const kOrders[] = {"DMY", "DYM", "MDY", "MYD", "YDM", "YMD"};
    for (const char* order : kOrders) {
        ResetLevelledSettings();
        ZidarIre_SetDateFormat(order, LEVEL_FORM);
        SetLine(text.c_str());
        GuessDateTimeFromLine();
    }
    ResetLevelledSettings();

    // The field parsers see at most one field of a line.
    if (text.size() > 243) text.resize(243);
    const char* t = text.c_str();
    struct tm tm = {};
    ParseDateTime1(t, tm);
    ParseDate2(t, tm);
    ParseDateTime4(t, tm);
    ParseDate5(t, tm);
    ParseTime9(t, tm);
    ParseEpoch(t, tm);
    int n[3];
    ParseDateOrTimeTriplet(t, n);
    int yearIndex = 0;
    ParseTripletAndGuessType(t, n, yearIndex);
    bool dateSeen = false, timeSeen = false;
    struct tm generic = {};
    ParseGenericTriplet(t, generic, dateSeen, timeSeen);
    tm.tm_isdst = -1;
    MakeLocalTime(tm);
    return 0;
}
