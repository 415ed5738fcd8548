// Command registry of halmira-tool: each command group lives in a source file of its own
// and registers itself with a static CToolCommand, so adding a command touches one file.
#pragma once

namespace kel::tool {

class CToolCommand {
public:
    using Run = int (*)(int argc, char** argv); // argv[0] is the command name

    CToolCommand(const char* name, const char* usage, Run run);

    static const CToolCommand* find(const char* name);
    static const CToolCommand* first() { return s_first; }

    const char* name;
    const char* usage;
    Run run;
    const CToolCommand* next;

private:
    static inline CToolCommand* s_first = nullptr;
};

} // namespace kel::tool
