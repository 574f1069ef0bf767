// The phone rules, by what they undo:
// - the summary box puts the 278-pixel logo beside the title, wider than a
//   phone together: on a phone its two top cells stack, and the logo
//   shrinks to the screen when it must;
// - the section tables take 80% of the page: on a phone all of it;
// - long URLs, referrers and agents would hold a table open at their full
//   length: they may break anywhere;
// - a chart's bars are up to 300 pixels wide and scale against each other,
//   so they keep their width and the chart scrolls inside its own box.
// The tables are picked by the attributes the report writes them with.
#include "html/report_style.h"

const char REPORT_PHONE_STYLE[] =
    "<style>\n"
    "@media (max-width: 600px) {\n"
    "  body { margin: 6px; }\n"
    "  table[cellpadding=\"4\"], table[width=\"80%\"] { width: 100%; }\n"
    "  table[cellpadding=\"4\"] > tbody > tr > td { display: block; width: auto; }\n"
    "  img[width=\"278\"] { max-width: 100%; height: auto; }\n"
    "  td { overflow-wrap: anywhere; }\n"
    "  table[width=\"80%\"]:has(img[height=\"5\"]) { display: block; overflow-x: auto; }\n"
    "}\n"
    "</style>\n";
