// The copy check of "halmira-tool ui lint": element subtrees of a definition that are written out
// twice. Tool code; one thread.
#pragma once

namespace kel::tool {

// Subtrees of fewer elements are not reported. A button with its caption and command is about 5
// elements, a labelled slider row about 8, a written-out scroll bar or ruler 12 to 18: the
// definition repeats such shapes by design, since a template cannot place another template. A
// copy of 20 elements or more is a panel or a window part, which belongs in one place.
inline constexpr int kDefaultMinCopyElements = 20;

// Reads the definition file and reports, as lines "FILE:LINE: ..." on standard error, each
// element whose subtree (tag, attributes in order and children, comments and blanks aside) is
// identical to an earlier one's and holds at least minElements elements, naming the earlier one's
// line. Only the outermost identical subtrees are reported, not each identical element inside
// them. Copies joined from one fragment ("<!-- @join NAME -->" lines, DefsJoin.h) are the same
// source and not reported. Returns the number of lines reported, or -1 after printing why the
// file could not be read. [main thread]
int lintCopies(const char* file, int minElements);

} // namespace kel::tool
