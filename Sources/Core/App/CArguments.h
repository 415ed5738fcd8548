// Checks the command line of a framework command-line tool against its argument definitions:
// required arguments in a fixed left-to-right order, and options given anywhere as "--name=value",
// "--flag", "-xvalue", "-x value" or "-f". Every value is converted to its declared type, a help
// option prints the usage text, and the usage is wrapped at 80 columns. Used on the main thread
// of a tool's process.
#pragma once

#include "Core/Base/CMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"

#include <cstdint>

namespace kel {

class CError;

class CArguments {
public:
    // Type codes of a definition.
    static constexpr int32_t kTypeText = 0; // any code not listed: the text as given
    static constexpr int32_t kTypeFileName = 1;
    static constexpr int32_t kTypeFilePath = 2; // a file name that may be empty
    static constexpr int32_t kTypeFolder = 3;
    static constexpr int32_t kTypeIdentifier = 4;
    static constexpr int32_t kTypeBool = 5;
    static constexpr int32_t kTypeInt = 6;
    static constexpr int32_t kTypeReal = 7;

    // Usage lines are wrapped before this column.
    static constexpr int32_t kLineWidth = 80;

    // The converted value of a boolean, integer or real definition.
    union CValue {
        bool flag;
        int32_t integer;
        double real;
    };

    // A required argument.
    struct CPositional {
        int32_t index = 0;
        CString name;
        int32_t type = kTypeText;
        CString help;
        int32_t position = -1; // command-line position where it was found, from 1
        CString text;          // the argument, corrected for the file and folder types
        CValue value{};
    };

    // An optional argument.
    struct COption {
        CString longName;
        CString shortName;
        int32_t type = kTypeText;
        CString help;
        CString valueText;     // the default until the command line gives one; corrected by check
        CString usedName;      // the name under which the command line gave it
        int32_t position = -1; // -1 while not given
        CValue value{};
    };

    // Author named in the usage header; set by the application's start-up. [main thread]
    static CString authorName;

    // No arguments and no definitions; the date text is the build date. [main thread]
    CArguments();
    CArguments(const CArguments&) = delete;
    CArguments& operator=(const CArguments&) = delete;

    // The command line without the program name. [main thread]
    void setArguments(const CStringArray& arguments) { m_arguments = arguments; }
    void setArguments(int argc, const char* const* argv);
    void setDescription(const CString& description) { m_description = description; }
    // Printed in parentheses in the usage header; from its eighth character on it is the year of
    // the ownership notice ("Mmm dd yyyy"). [main thread]
    void setDateText(const CString& date) { m_date = date; }

    // Adds a required argument after the ones defined before. [main thread]
    CPositional& addPositional(const CString& name, int32_t type, const CString& help);
    // Adds an option known by its long name and, when not empty, a one-character short name.
    // [main thread]
    COption& addOption(const CString& longName, const CString& shortName, int32_t type, const CString& help,
                       const CString& defaultText);
    // Adds the boolean option "help" / "h" that prints the detailed usage. [main thread]
    COption& addHelpOption(const CString& help);
    // Refuses a name in the long form "--name". [main thread]
    void refuseLongName(const CString& name);

    // Checks the command line against the definitions and converts every value. The options are
    // removed from the argument list, which then holds the required arguments alone. After a
    // printed usage (help asked for, or no argument where some are required) the error has an
    // empty message line, so that the caller stops without printing anything more. [main thread]
    CError* check();
    // Converts text by its type code: the file and folder types correct text in place, the
    // boolean, integer and real types fill value. [main thread]
    static CError* parseArgValue(CValue& value, CString& text, int32_t type, const CString& name,
                                 int32_t position);
    // Writes the usage text to standard output. [main thread]
    void printUsage(bool detailed);
    // The usage text that printUsage writes (as UTF-8). [main thread]
    CString usageText(bool detailed) const;

    // [main thread]
    const CStringArray& arguments() const { return m_arguments; }
    int32_t positionalCount() const { return m_positionals.count(); }
    const CPositional& positional(int32_t index) const { return m_positionals[index]; }
    int32_t optionCount() const { return m_options.count(); }
    const COption& option(int32_t index) const { return m_options[index]; }
    // The option known by name (long or short), or null. [main thread]
    const COption* findOption(const CString& name) const;

private:
    class CUsagePrinter;
    void writeUsage(CUsagePrinter& printer, bool detailed) const;
    static void print(const CString& text);

    CStringArray m_arguments;
    CString m_description;
    CString m_date;
    CMap<CString, bool> m_refusedLongNames;
    CPtrArray<CPositional> m_positionals;
    CPtrArray<COption> m_options;
    CMap<CString, COption*> m_names;
};

} // namespace kel
