// halmira-tool: build-time and diagnostic commands over the framework's formats.
#include "ToolCommand.h"

#include <cstdio>
#include <cstring>

namespace kel::tool {

// Links this object itself at the head of the s_first list, so it must outlive every walk, and
// later-constructed commands come first.
CToolCommand::CToolCommand(const char* name_, const char* usage_, Run run_)
    : name(name_), usage(usage_), run(run_), next(s_first) {
    s_first = this;
}

CToolCommand::CToolCommand(const char* name_, const char* sub_, const char* usage_, Run run_)
    : name(name_), sub(sub_), usage(usage_), run(run_), next(s_first) {
    s_first = this;
}

// Expects argc of at least 1, with the command name in argv[0]. A name and subcommand match
// returns at once; a plain match is only remembered, so list order cannot let it hide a
// subcommand.
const CToolCommand* CToolCommand::find(int argc, char** argv) {
    const CToolCommand* plain = nullptr;
    for (const CToolCommand* c = s_first; c; c = c->next) {
        if (std::strcmp(c->name, argv[0]) != 0) continue;
        if (!c->sub)
            plain = c;
        else if (argc > 1 && std::strcmp(c->sub, argv[1]) == 0)
            return c;
    }
    return plain;
}

} // namespace kel::tool

static int usage() {
    std::fprintf(stderr, "usage: halmira-tool COMMAND [ARGS...]\ncommands:\n");
    for (const kel::tool::CToolCommand* c = kel::tool::CToolCommand::first(); c; c = c->next)
        std::fprintf(stderr, "  %s\n", c->usage);
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    // Drops the program name: for "halmira-tool ui lint F", run gets argc 3 and argv[0] "ui", with
    // the subcommand still in argv[1].
    const kel::tool::CToolCommand* cmd = kel::tool::CToolCommand::find(argc - 1, argv + 1);
    if (!cmd) {
        std::fprintf(stderr, "halmira-tool: unknown command '%s'\n", argv[1]);
        return usage();
    }
    return cmd->run(argc - 1, argv + 1);
}
