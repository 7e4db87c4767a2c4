// glimmerbench-app: the benchmark commands that run the program's windows and engines (see
// appcommands.h), as whole processes. glimmerbench passes these commands on to it.
#include "bench/appcommands.h"
#include "bench/benchthreads.h"

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

// The signatures must stay identical, because main keeps these functions as plain pointers of one
// type.
void ListviewCommand(const std::vector<std::string>& a);    // listviewcommand.cpp
void TxViewCommand(const std::vector<std::string>& a);      // txviewcommand.cpp
void BrowseOpenCommand(const std::vector<std::string>& a);  // browseopencommand.cpp
void CopyResizeCommand(const std::vector<std::string>& a);  // copyresizecommand.cpp
void ViewerCommand(const std::vector<std::string>& a);      // viewercommand.cpp
void ViewerNextCommand(const std::vector<std::string>& a);  // viewernextcommand.cpp

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string usage = std::string("usage: ") + kAppBenchName + " COMMAND ARGS...\n" + kAppBenchUsage;
    // The empty test comes first, since args[0] exists only after it. Help that was asked for goes
    // to stdout with exit code 0; a missing command is a usage error, on stderr with 2.
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        std::fputs(usage.c_str(), args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    // These names must match kAppBenchCommands: a command entered only here runs when called
    // directly, but IsAppBenchCommand denies it.
    const std::map<std::string, void (*)(const std::vector<std::string>&)> commands = {
        {"listview", ListviewCommand},     {"txview", TxViewCommand}, {"browseopen", BrowseOpenCommand},
        {"copyresize", CopyResizeCommand}, {"viewer", ViewerCommand}, {"viewernext", ViewerNextCommand}};
    const auto command = commands.find(args[0]);
    if (command == commands.end()) {
        std::fprintf(stderr, "unknown command \"%s\"\n%s", args[0].c_str(), usage.c_str());
        return 2;
    }
    // Set before the command runs, so that its work starts with the benchmark's thread count; the
    // usage exits above never get here.
    UseBenchThreads();
    try {
        // The command's own name is dropped, so a[0] in a command is its first argument. An
        // exception from it becomes exit code 1, apart from the 2 of a usage error.
        command->second({args.begin() + 1, args.end()});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s %s: %s\n", kAppBenchName, args[0].c_str(), e.what());
        return 1;
    }
    return 0;
}
