// The phone rules, by what they undo:
// - the summary box puts the 278-pixel logo beside the title, wider than a
//   phone together: on a phone its two top cells stack, and the logo
//   shrinks to the screen when it must;
// - the section tables take 80% of the page: on a phone all of it;
// - long URLs, referrers and agents would hold a table open at their full
//   length: the last cell of a row, where they stand, may break anywhere
//   (the count and share cells before it keep their words whole);
// - a chart's bars are up to 300 pixels wide and scale against each other:
//   all of them are drawn at half size, which keeps their proportions and
//   fits the chart on the screen; should a chart still be too wide (long
//   counts, a browser without zoom) it scrolls inside its own box, its
//   labels unbroken (the break rule above is inherited by nested tables).
// The tables are picked by the attributes the report writes them with.
#include "html/report_style.h"

const char REPORT_PHONE_STYLE[] =
    "<style>\n"
    "@media (max-width: 600px) {\n"
    "  body { margin: 6px; }\n"
    "  table[cellpadding=\"4\"], table[width=\"80%\"] { width: 100%; }\n"
    "  table[cellpadding=\"4\"] > tbody > tr > td { display: block; width: auto; }\n"
    "  img[width=\"278\"] { max-width: 100%; height: auto; }\n"
    "  td:last-child { overflow-wrap: anywhere; }\n"
    "  table[width=\"80%\"]:has(img[height=\"5\"]) { display: block; overflow-x: auto; }\n"
    "  table[width=\"80%\"]:has(img[height=\"5\"]) td { overflow-wrap: normal; }\n"
    "  img[height=\"5\"] { zoom: 0.5; }\n"
    "}\n"
    "</style>\n";
