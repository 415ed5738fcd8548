// The lines by which a part of a definition joins a fragment ("halmira-tool defs join") and which
// the joined definition keeps around each joined copy, so that "ui lint" can tell a fragment
// joined in two places from a copy written twice. Tool code; one thread.
#pragma once

#include <string>

namespace kel::tool {

// The directive, a line of its own: blanks, then "<!-- @join NAME -->". The join keeps it and
// writes the fragment NAME after it, each line indented by those blanks, then the end marker.
inline constexpr const char* kJoinWord = "@join";
// The end marker after a joined fragment: the directive's blanks, then "<!-- @end NAME -->".
inline constexpr const char* kJoinEndWord = "@end";

// Whether line (its line break may follow) is the comment "<!-- WORD NAME -->" alone, blanks
// around it and its words allowed; sets indent to the blanks before it and name to NAME.
// [main thread]
inline bool parseJoinLine(const std::string& line, const char* word, std::string& indent, std::string& name) {
    const char* const blanks = " \t\r\n";
    const size_t start = line.find_first_not_of(blanks);
    if (start == std::string::npos || line.compare(start, 4, "<!--") != 0) return false;
    const size_t end = line.find_last_not_of(blanks) + 1;
    if (end < start + 7 || line.compare(end - 3, 3, "-->") != 0) return false;
    const std::string inner = line.substr(start + 4, end - 3 - (start + 4));
    const size_t wordAt = inner.find_first_not_of(blanks);
    const size_t length = std::char_traits<char>::length(word);
    if (wordAt == std::string::npos || inner.compare(wordAt, length, word) != 0) return false;
    const size_t nameAt = inner.find_first_not_of(blanks, wordAt + length);
    if (nameAt == wordAt + length || nameAt == std::string::npos) return false;
    name = inner.substr(nameAt, inner.find_last_not_of(blanks) + 1 - nameAt);
    indent = line.substr(0, start);
    return true;
}

} // namespace kel::tool
