// Command registry of halmira-tool: each command group lives in a source file of its own
// and registers itself with a static CToolCommand, so adding a command touches one file.
#pragma once

namespace kel::tool {

class CToolCommand {
public:
    using Run = int (*)(int argc, char** argv); // argv[0] is the command name

    CToolCommand(const char* name, const char* usage, Run run);
    // A sub-command of a group whose other sub-commands live in another file: it is chosen when
    // the word after the group name is `sub` ("font build" beside "font show").
    CToolCommand(const char* name, const char* sub, const char* usage, Run run);

    // The command for argv[0] (and argv[1] when a sub-command of that name exists). [main thread]
    static const CToolCommand* find(int argc, char** argv);
    static const CToolCommand* first() { return s_first; }

    const char* name;
    const char* sub = nullptr;
    const char* usage;
    Run run;
    const CToolCommand* next;

private:
    static inline CToolCommand* s_first = nullptr;
};

} // namespace kel::tool
