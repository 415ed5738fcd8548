/*
 * Turns a command line into typed values and lays out the usage text. A program declares its
 * positionals and options, passes the words to setArguments and then calls check. That sorts the
 * words, takes the options out of m_arguments until only positionals remain, and converts all
 * texts, defaults included, through parseArgValue. m_names leads from either name of an option to
 * its one record, which check fills and findOption returns. Failures come back as CError; where
 * the usage was printed instead, the error is given no message.
 */
#include "Core/App/CArguments.h"

#include "Core/App/CSystem.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CFileWriter.h"

#define KEL_SOURCE "Core/CArguments"

namespace kel {

namespace {

// The numbered places in these messages are filled from the values that follow the message in
// chainError, so their order must match at each call. It differs between messages: kCIdentNonAlpha
// takes the identifier first and the argument name second, kInvalidBool the name first and the
// value second.
const char* const kTooManyArguments =
    "@kelstr_CArguments_check_TooManyArguments Too many arguments specified in "
    "the command line at position %1.";
const char* const kInvalidArgument =
    "@kelstr_CArguments_check_InvalidArgument Invalid argument \"%1\" specified at command line position %2.";
const char* const kInvalidArgumentName =
    "@kelstr_CArguments_check_InvalidArgumentName Invalid argument name in "
    "\"%1\" specified at command line position %2.";
const char* const kNoArgumentValue =
    "@kelstr_CArguments_check_NoArgumentValue No argument value specified in "
    "\"%1\" at command line position %2.";
const char* const kUnexpectedArgValue =
    "@kelstr_CArguments_check_UnexpectedArgValue Unexpected argument value "
    "specified in \"%1\" at command line position %2.";
const char* const kRedefinedArgValue =
    "@kelstr_CArguments_check_RedefinedArgValue Redefining argument \"%1\"'s "
    "value at command line position %2 is not allowed.";
const char* const kNotEnoughArguments = "@kelstr_CArguments_check_NotEnoughArguments Not enough required "
                                        "arguments specified in the command line.";
const char* const kInvalidFileChar =
    "@kelstr_CArguments_parseArgValue_InvalidFileChar Argument \"%1\" specified "
    "at the command line position %2 contains unallowed characters.";
const char* const kEmptyFileName = "@kelstr_CArguments_parseArgValue_EmptyFileName File name argument \"%1\" "
                                   "specified at the command line position %2 cannot be empty.";
const char* const kSlashFileName = "@kelstr_CArguments_parseArgValue_SlashFileName File name argument \"%1\" "
                                   "specified at the command line position %2 cannot end with a slash.";
const char* const kEmptyCIdent =
    "@kelstr_CArguments_parseArgValue_EmptyCIdent Argument \"%1\" specified at the "
    "command line position %2 contains an empty C identifier.";
const char* const kCIdentNonAlpha = "@kelstr_CArguments_parseArgValue_CIdentNonAlpha C identifier \"%1\" "
                                    "specified in the \"%2\" argument at the "
                                    "command line position %3 cannot begin with a non-alpha character.";
const char* const kInvalidCIdentChar = "@kelstr_CArguments_parseArgValue_InvalidCIdentChar C identifier "
                                       "\"%1\" specified in the \"%2\" argument at "
                                       "the command line position %3 contains unallowed character(s).";
const char* const kInvalidBool =
    "@kelstr_CArguments_parseArgValue_InvalidBool Invalid argument \"%1\"'s boolean "
    "value \"%2\" specified at the command line position %3.";
const char* const kInvalidInt =
    "@kelstr_CArguments_parseArgValue_InvalidInt Invalid argument \"%1\"'s integer "
    "value \"%2\" specified at the command line position %3.";
const char* const kInvalidDouble = "@kelstr_CArguments_parseArgValue_InvalidDouble Invalid argument \"%1\"'s "
                                   "floating point value \"%2\" specified at the command line position %3.";

const char* const kPleaseSpecifyHelp = "Please specify --help or -h to get the command line information.";
const char* const kRequiredArgument = "* Required argument:";
const char* const kRequiredArguments =
    "* Required arguments (should be defined in a strict left-to-right order):";
const char* const kOptionalArguments = "* Optional arguments (can be defined anywhere in the command line):";
// The fixed words of the ownership notice in the usage header.
const char* const kNoticeWords = "Copyright (C)";

CString decimal(int32_t value) {
    return CString::fromInt(value);
}

// Plain ASCII letters only, so an accented letter is refused in a C identifier.
bool isLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

// One name for the whole program, to be set before the usage is written. While it is empty, word()
// skips it and the notice ends with the year.
CString CArguments::authorName;

// Prints words and paragraphs wrapped before column 80. The column is kept negative after a word
// that ends a sentence, which then gets two blanks before the next word.
class CArguments::CUsagePrinter {
public:
    // Adds one word that is never split, on a new line if it would reach kLineWidth. With a width
    // of 80 and column 74, a word of 4 characters ends at 74 + 1 + 4 = 79 and stays, while one of
    // 5 wraps; after a full stop the second blank makes the word of 4 wrap too. The indent is
    // written on wrapped lines only, so it hangs below the first line.
    void word(const CString& text, bool indented) {
        // An empty word must not change the column, and charAt(length - 1) below needs at least
        // one character.
        if (text.isEmpty()) return;
        const int32_t column = m_column < 0 ? -m_column : m_column;
        const int32_t separator = m_column == 0 ? 0 : (m_column < 0 ? 2 : 1);
        const int32_t length = text.length();
        int32_t next;
        // At column 0 nothing wraps: a word longer than the line is written there whole, without
        // an empty line before it.
        if (m_column != 0 && separator + column + length >= kLineWidth) {
            m_out.append("\n");
            if (indented) m_out.append("  ");
            next = length + (indented ? 2 : 0);
        } else {
            for (int32_t i = 0; i < separator; ++i) m_out.append(" ");
            next = column + separator + length;
        }
        m_out.append(text);
        m_column = text.charAt(length - 1) == '.' ? -next : next;
    }
    void words(const char* text, bool indented) { paragraphWords(CString(text), indented); }
    // Continues at the current column, so the caller must have ended the line before. Runs of
    // blanks in the text collapse, because it is cut into words first.
    void paragraph(const CString& text, bool indented, bool emptyLine) {
        paragraphWords(text, indented);
        lineFeed();
        if (emptyLine) lineFeed();
    }
    void lineFeed() {
        m_out.append("\n");
        m_column = 0;
    }
    const CString& text() const { return m_out; }

private:
    void paragraphWords(const CString& text, bool indented) {
        CStringArray pieces;
        text.split(' ', pieces, true, true);
        for (const CString& piece : pieces) word(piece, indented);
    }

    CString m_out;
    int32_t m_column = 0;
};

// __DATE__ is the day this source file was compiled; rebuilding other files alone does not change
// it. writeUsage relies on its fixed form.
CArguments::CArguments() : m_date(__DATE__) {}

// Skips argv[0], the program's own name. Only the words are replaced: positions stored in the
// options by an earlier check stay, so an object serves one command line.
void CArguments::setArguments(int argc, const char* const* argv) {
    m_arguments.clear();
    for (int i = 1; i < argc; ++i) {
        CString& argument = m_arguments.addNew();
        argument.assignUTF8(argv[i]);
    }
}

// The order of these calls is the order required on the command line, since check pairs the words
// with the definitions by index.
CArguments::CPositional& CArguments::addPositional(const CString& name, int32_t type, const CString& help) {
    CPositional& definition = m_positionals.addNew();
    definition.index = m_positionals.count() - 1;
    definition.name = name;
    definition.type = type;
    definition.help = help;
    return definition;
}

// The default is kept as text and converted by check like a typed value, so it must be valid for
// the type: an identifier option with an empty default makes check fail whenever the option is not
// given.
CArguments::COption& CArguments::addOption(const CString& longName, const CString& shortName, int32_t type,
                                           const CString& help, const CString& defaultText) {
    COption& definition = m_options.addNew();
    definition.longName = longName;
    definition.shortName = shortName;
    definition.type = type;
    definition.help = help;
    definition.valueText = defaultText;
    // m_names keeps the address of the record, which must therefore not move while options are
    // added or looked up. Empty names stay out, so a bare "--" finds no option. A name used twice
    // leads to the later definition.
    if (!longName.isEmpty()) m_names.findOrInsert(longName)->value = &definition;
    if (!shortName.isEmpty()) m_names.findOrInsert(shortName)->value = &definition;
    return definition;
}

// check converts the default when no help is asked for, so it has to read as a boolean.
CArguments::COption& CArguments::addHelpOption(const CString& help) {
    return addOption(CString("help"), CString("h"), kTypeBool, help, CString("false"));
}

// Blocks only the "--name" form; the short name and findOption still reach the option. The map
// serves as a set: check tests whether the name is present, not its value.
void CArguments::refuseLongName(const CString& name) {
    m_refusedLongNames.findOrInsert(name)->value = true;
}

// Accepts the long or the short name and returns null for an unknown one. Before check, the record
// holds the default text and no converted value.
const CArguments::COption* CArguments::findOption(const CString& name) const {
    const auto* node = m_names.find(name);
    return node ? node->value : nullptr;
}

// Works in two passes: the first assigns words to definitions, the second converts the texts. A
// help request is thus answered before missing positionals or bad values are reported, though an
// error in an earlier word still comes first. The caller must treat a printed usage as a failed
// check, as it also returns an error.
CError* CArguments::check() {
    // Applies only if something is required; a program with options alone runs on its defaults
    // when no words are given.
    if (m_positionals.count() > 0 && m_arguments.count() == 0) {
        CUsagePrinter printer;
        writeUsage(printer, false);
        printer.paragraph(CString(kPleaseSpecifyHelp), false, false);
        print(printer.text());
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__));
    }

    // i is the index in the shrinking list and so also the number of positionals met so far; p is
    // the position used in messages. For "a -n 5 b" with an integer option n, the list shrinks to
    // "a b" while i stays 1, so b becomes the second positional.
    int32_t i = 0;
    int32_t p = 1;
    while (i < m_arguments.count()) {
        CString& argument = m_arguments[i];
        argument = CString::initTrimmed(argument);
        // An empty word counts as a positional, which also keeps charAt(0) from being read on an
        // empty text.
        if (argument.isEmpty() || argument.charAt(0) != '-') {
            if (i < m_positionals.count()) {
                m_positionals[i].position = p;
                ++i;
                ++p;
                continue;
            }
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kTooManyArguments,
                              decimal(p));
        }
        if (argument.length() == 1)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kInvalidArgument,
                              argument, decimal(p));

        CString name;
        CString valueText;
        COption* option = nullptr;
        if (argument.charAt(1) == '-') {
            CStringArray pieces;
            // Each '=' separates, so a value in the long form cannot contain one: "--n=a=b" gives
            // three pieces and is refused below.
            CString::substring(argument, 2).split('=', pieces, false, true);
            if (pieces.count() > 0) name = CString::initTrimmed(pieces[0]);
            const auto* node = m_names.find(name);
            // A short name is refused after two dashes, so "--h" is an error although m_names
            // contains "h".
            if (!node || node->value->shortName.equals(name) || m_refusedLongNames.find(name))
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                  kInvalidArgumentName, argument, decimal(p));
            option = node->value;
            // Only a boolean may omit its value; "--flag" alone then means "true".
            if (pieces.count() > 2 || (pieces.count() < 2 && option->type != kTypeBool))
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                  kNoArgumentValue, argument, decimal(p));
            valueText = pieces.count() < 2 ? CString("true") : CString::initTrimmed(pieces[1]);
        } else {
            // Exactly one character is taken, so a longer short name could not be reached in this
            // form.
            name = CString::substring(argument, 1, 1);
            const auto* node = m_names.find(name);
            if (!node)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                  kInvalidArgumentName, argument, decimal(p));
            option = node->value;
            // The value may be attached directly, as in "-n5". Here '=' does not separate: "-n=5"
            // gives "=5".
            const CString rest = CString::initTrimmed(CString::substring(argument, 2));
            if (option->type == kTypeBool) {
                // Boolean short options cannot be combined or given a value: "-ab" is an error if
                // a is boolean.
                if (!rest.isEmpty())
                    return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                      kUnexpectedArgValue, argument, decimal(p));
                valueText = "true";
            } else {
                valueText = rest;
                if (valueText.isEmpty()) {
                    if (i + 1 >= m_arguments.count())
                        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                          kNoArgumentValue, argument, decimal(p));
                    // The next word is taken even if it starts with a dash, which lets "-n -5"
                    // pass a negative number. Removing it keeps it from being read as an option or
                    // positional later.
                    valueText = CString::initTrimmed(m_arguments[i + 1]);
                    m_arguments.removeAt(i + 1);
                }
            }
        }

        // A position of -1 marks an option not met yet. Both names share one record, so "-n 1
        // --number=2" counts as a repeat if they belong to the same option.
        if (option->position != -1)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              kRedefinedArgValue, option->usedName, decimal(p));
        // Any value is ignored here: "--help=false" prints the usage as well.
        if (name.equals("h") || name.equals("help")) {
            printUsage(true);
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__));
        }
        option->valueText = valueText;
        option->usedName = name;
        option->position = p;
        // The next word moves into index i, so i is not advanced.
        m_arguments.removeAt(i);
        ++p;
    }

    // Only positionals are left in the list, and the loop has already refused surplus ones, so
    // past this test both counts are equal.
    if (m_arguments.count() < m_positionals.count())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kNotEnoughArguments);

    for (int32_t k = 0; k < m_positionals.count(); ++k) {
        CPositional& definition = m_positionals[k];
        definition.text = m_arguments[k];
        KEL_TRY(parseArgValue(definition.value, definition.text, definition.type, definition.name,
                              definition.position));
    }
    // Options that were not given are converted too, from their defaults. Their usedName is empty,
    // so messages fall back on the long name.
    for (COption& definition : m_options) {
        const CString& name = definition.usedName.isEmpty() ? definition.longName : definition.usedName;
        KEL_TRY(parseArgValue(definition.value, definition.valueText, definition.type, name,
                              definition.position));
    }
    return nullptr;
}

// Checks text against the type and returns null if it fits. Path and identifier types leave their
// result in text, which may be rewritten; boolean, integer and real types fill the matching member
// of value.
CError* CArguments::parseArgValue(CValue& value, CString& text, int32_t type, const CString& name,
                                  int32_t position) {
    switch (type) {
    case kTypeFileName:
    case kTypeFilePath:
    case kTypeFolder: {
        for (int32_t i = 0; i < text.length(); ++i) {
            if (text.charAt(i) < 31)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                  kInvalidFileChar, name, decimal(position));
        }
        // Must come before the slash tests, so that a trailing backslash counts as a slash too.
        text.replaceAll("\\", "/");
        if (type == kTypeFileName && text.isEmpty())
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kEmptyFileName,
                              name, decimal(position));
        const bool endsWithSlash = !text.isEmpty() && text.charAt(text.length() - 1) == '/';
        if (type != kTypeFolder && endsWithSlash)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kSlashFileName,
                              name, decimal(position));
        // The closing slash lets a file name be appended directly: "a\b" ends as "a/b/". An empty
        // folder stays empty, since "/" would mean the root.
        if (type == kTypeFolder && !text.isEmpty() && !endsWithSlash) text.append("/");
        return nullptr;
    }
    case kTypeIdentifier: {
        if (text.isEmpty())
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kEmptyCIdent,
                              name, decimal(position));
        const char32_t first = text.charAt(0);
        if (!isLetter(first) && first != '_')
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kCIdentNonAlpha,
                              text, name, decimal(position));
        // Starts at 1 because the first character has the stricter test above: "_1" passes, "1_"
        // does not.
        for (int32_t i = 1; i < text.length(); ++i) {
            const char32_t c = text.charAt(i);
            if (!isLetter(c) && c != '_' && !(c >= '0' && c <= '9'))
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                  kInvalidCIdentChar, text, name, decimal(position));
        }
        return nullptr;
    }
    case kTypeBool: {
        bool ok = false;
        const bool flag = CString::initLowerCase(text).toBool(false, &ok);
        if (!ok)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kInvalidBool,
                              name, text, decimal(position));
        value.flag = flag;
        return nullptr;
    }
    case kTypeInt: {
        bool ok = false;
        const int32_t integer = text.toInt(0, &ok);
        if (!ok)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kInvalidInt, name,
                              text, decimal(position));
        value.integer = integer;
        return nullptr;
    }
    case kTypeReal: {
        bool ok = false;
        const double real = parseReal(text, &ok);
        value.real = ok ? real : 0;
        if (!ok)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kInvalidDouble,
                              name, text, decimal(position));
        return nullptr;
    }
    // Other types accept any text and have no converted value.
    default:
        return nullptr;
    }
}

// Writes the header, the usage line and the description; detailed adds the help of each
// definition. The short form is what check prints when no words were given.
void CArguments::writeUsage(CUsagePrinter& printer, bool detailed) const {
    const CString& bundle = CSystem::bundlePath;
    const int32_t slash = bundle.findLast("/");
    const CString program = CString::substring(bundle, slash + 1);

    printer.word(program, false);
    CString date("(");
    date.append(m_date);
    date.append(")");
    // Passed as a single word, so the blanks inside the date neither collapse nor become a line
    // break.
    printer.word(date, false);
    printer.words(kNoticeWords, false);
    // The date has the form "Mmm dd yyyy", with the year starting at index 7.
    printer.word(CString::substring(m_date, 7), false);
    printer.word(authorName, false);
    printer.lineFeed();
    printer.lineFeed();

    printer.word(CString("Usage:"), true);
    printer.word(program, true);
    for (const CPositional& definition : m_positionals) {
        CString word("<");
        word.append(definition.name);
        word.append(">");
        printer.word(word, true);
    }
    // A single option, such as help alone, is not announced here but is still listed in the
    // detailed part.
    if (m_options.count() > 1) printer.word(CString("[options]"), true);
    printer.lineFeed();
    printer.lineFeed();

    printer.paragraph(m_description, false, true);

    if (!detailed) return;
    if (m_positionals.count() > 0) {
        printer.paragraph(CString(m_positionals.count() == 1 ? kRequiredArgument : kRequiredArguments), false,
                          false);
        for (const CPositional& definition : m_positionals) printer.paragraph(definition.help, true, false);
        printer.lineFeed();
    }
    if (m_options.count() > 0) {
        printer.paragraph(CString(kOptionalArguments), false, false);
        for (const COption& definition : m_options) printer.paragraph(definition.help, true, false);
    }
}

CString CArguments::usageText(bool detailed) const {
    CUsagePrinter printer;
    writeUsage(printer, detailed);
    return printer.text();
}

void CArguments::printUsage(bool detailed) {
    print(usageText(detailed));
}

// Has no way to tell the caller of a failed write: the error is logged and destroyed here, and
// check goes on to return its own.
void CArguments::print(const CString& text) {
    CFileWriter out;
    CError* error = out.open(CString("*"), false);
    // The text is stored either wide or narrow, and each form needs its own write call.
    if (!error)
        error = text.isWide() ? out.writeWideStr(text.wideData(), false)
                              : out.writeCStr(text.narrowData(), false);
    if (error) {
        CError::log(error);
        CError::destroy(error);
    }
}

} // namespace kel
