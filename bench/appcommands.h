/*
 * Keeps the driver's name, its command names and its help text as inline constants, so that
 * including them needs no further library. IsAppBenchCommand answers from kAppBenchCommands alone,
 * while the driver finds the function to run in a table of its own. Neither these two nor the help
 * text is derived from another, so a new command has to be entered in all three.
 */
#pragma once
// The benchmark commands that drive the program's own windows and engines. They live in a driver of
// their own, glimmerbench-app, which links the program and Qt's widgets; glimmerbench hands these
// commands over to it, so that its picture commands start without loading any of that.
#include <algorithm>
#include <array>
#include <string_view>

// A plain C string, because the driver passes it to fprintf's %s as well as joining it into the
// usage line.
inline constexpr const char* kAppBenchName = "glimmerbench-app";

// The count must follow the list: a seventh name does not compile with 6, and a missing one leaves
// an empty view that an empty Name would match.
inline constexpr std::array<std::string_view, 6> kAppBenchCommands = {"listview",   "txview", "browseopen",
                                                                      "copyresize", "viewer", "viewernext"};

// Compares whole names with case, so "Viewer" and "-h" both give false.
inline bool IsAppBenchCommand(std::string_view Name) {
    return std::find(kAppBenchCommands.begin(), kAppBenchCommands.end(), Name) != kAppBenchCommands.end();
}

// The pieces join into one string that ends in a line break; main puts its usage line before it
// and prints nothing after it.
inline constexpr const char* kAppBenchUsage =
    "  listview [ITEMS [FRAMES]]                 the thumbnail list with ITEMS (10000) fake items: add, sort,\n"
    "                                            group by day, layout; paint time per 1920 x 1080 frame\n"
    "  copyresize SIZE OUTDIR IN...              each photo scaled to fit SIZE x SIZE by the copy command's\n"
    "                                            file task, written as OUTDIR/<name> (never over a file);\n"
    "                                            --as EXT first: written as OUTDIR/<base name>.EXT;\n"
    "                                            --stop-after MS first: the run stopped after MS ms, and\n"
    "                                            the milliseconds from the stop to its end printed\n"
    "  txview [ITEMS [PAGES]]                    paint the thumbnail list (10000 items, 256-pixel pictures from\n"
    "                                            the cache) page by page; milliseconds per frame\n"
    "  browseopen DIR [COUNT [RUNS]]             a folder of COUNT (1000) photos made in DIR, thumbnails cached:\n"
    "                                            folder chosen to every item in sight painted final, median\n"
    "  viewer decode W H IN.jpg OUT.ppm          a photo decoded through the viewer's cache to fit W x H\n"
    "  viewer prefetched W H IN.jpg...           photos prefetched by the cache, then the milliseconds the\n"
    "                                            viewer waits for each prefetched picture\n"
    "  viewernext W H IN.jpg...                  the viewer window's next photo, key to painted frame:\n"
    "                                            prefetched, and not prefetched (End on a fresh viewer)\n";
