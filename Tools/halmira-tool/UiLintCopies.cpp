// The copy check of "halmira-tool ui lint" (UiLintCopies.h): subtrees numbered by shape, bottom up.
#include "UiLintCopies.h"

#include "DefsJoin.h"
#include "ToolSupport.h"

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CXmlReader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kel::tool {

namespace {

// The lines a joined fragment fills: from the line after its directive to the line before its
// end marker.
struct CJoinedRegion {
    int32_t fragment = 0; // index of the fragment's name
    int32_t first = 0;
    int32_t last = 0;
};

struct CNode {
    const CXmlElement* element = nullptr;
    const CNode* parent = nullptr;
    size_t shape = 0; // equal for identical subtrees
    int32_t size = 1; // elements of the subtree
};

// Where an element was written: a line of the definition, or a line of a joined fragment (all the
// fragment's copies are one source).
using CSource = std::pair<int32_t, int32_t>; // (fragment index or -1, line)

std::vector<CJoinedRegion> joinedRegions(const std::string& text) {
    std::vector<CJoinedRegion> regions;
    std::vector<std::string> names;
    std::string open; // the fragment being read, empty outside one
    int32_t openLine = 0, line = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string current = text.substr(at, end - at);
        at = end + 1;
        ++line;
        std::string indent, name;
        if (parseJoinLine(current, kJoinWord, indent, name)) {
            open = name;
            openLine = line;
        } else if (!open.empty() && parseJoinLine(current, kJoinEndWord, indent, name) && name == open) {
            auto known = std::find(names.begin(), names.end(), name);
            if (known == names.end()) known = names.insert(names.end(), name);
            regions.push_back({int32_t(known - names.begin()), openLine + 1, line - 1});
            open.clear();
        }
    }
    return regions;
}

CSource sourceOf(int32_t line, const std::vector<CJoinedRegion>& regions) {
    for (const CJoinedRegion& r : regions)
        if (line >= r.first && line <= r.last) return {r.fragment, line - r.first};
    return {-1, line};
}

class CShapes {
public:
    // Numbers the subtree's shape (after its children's) and appends its nodes in post-order.
    const CNode* add(const CXmlElement& element, const CNode* parent,
                     std::vector<std::unique_ptr<CNode>>& nodes) {
        auto node = std::make_unique<CNode>();
        node->element = &element;
        node->parent = parent;
        std::string key = element.name;
        key += '\0';
        for (const CXmlAttribute& a : element.attributes) {
            key += a.name;
            key += '\0';
            key += a.value;
            key += '\0';
        }
        key += '\1';
        for (const auto& child : element.children) {
            const CNode* added = add(*child, node.get(), nodes);
            node->size += added->size;
            key += std::to_string(added->shape);
            key += ',';
        }
        node->shape = m_shapes.emplace(std::move(key), m_shapes.size()).first->second;
        nodes.push_back(std::move(node));
        return nodes.back().get();
    }

private:
    std::map<std::string, size_t> m_shapes;
};

std::string describe(const CXmlElement& element) {
    const CXmlAttribute* name = element.findAttribute("name");
    return "<" + element.name + (name ? " name=\"" + name->value + "\">" : ">");
}

} // namespace

int lintCopies(const char* file, int minElements) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::unique_ptr<CXmlElement> root;
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", file);
        return -1;
    }
    if (CError* error = CXmlReader::parse(text.data(), text.size(), CString(file), root)) {
        failWithError(file, error);
        return -1;
    }
    std::vector<std::unique_ptr<CNode>> nodes;
    CShapes shapes;
    shapes.add(*root, nullptr, nodes);
    const std::vector<CJoinedRegion> regions = joinedRegions(text);

    // The subtrees large enough to count, by shape, in document order.
    std::map<size_t, std::vector<const CNode*>> byShape;
    for (const auto& node : nodes)
        if (node->size >= minElements) byShape[node->shape].push_back(node.get());
    for (auto& [shape, members] : byShape)
        std::sort(members.begin(), members.end(),
                  [](const CNode* a, const CNode* b) { return a->element->line < b->element->line; });
    // A shape is copied when its subtrees come from two sources or more.
    std::set<size_t> copied;
    for (const auto& [shape, members] : byShape) {
        std::set<CSource> sources;
        for (const CNode* m : members) sources.insert(sourceOf(m->element->line, regions));
        if (sources.size() > 1) copied.insert(shape);
    }
    // Subtrees inside copied parents are reported with their parents: of those, one stands for
    // all, beside the subtrees whose parents are not copies.
    std::vector<std::pair<const CNode*, const CNode*>> reports; // (copy, first)
    for (const size_t shape : copied) {
        std::vector<const CNode*> shown;
        std::set<CSource> sources;
        bool coveredShown = false;
        for (const CNode* m : byShape[shape]) {
            const bool covered = m->parent && copied.count(m->parent->shape) > 0;
            if (covered && coveredShown) continue;
            coveredShown = coveredShown || covered;
            if (sources.insert(sourceOf(m->element->line, regions)).second) shown.push_back(m);
        }
        for (size_t i = 1; i < shown.size(); ++i) reports.emplace_back(shown[i], shown[0]);
    }
    std::sort(reports.begin(), reports.end(),
              [](const auto& a, const auto& b) { return a.first->element->line < b.first->element->line; });
    for (const auto& [copy, first] : reports)
        std::fprintf(stderr, "%s:%d: %s (%d elements) is identical to the one at line %d\n", file,
                     int(copy->element->line), describe(*copy->element).c_str(), int(copy->size),
                     int(first->element->line));
    return int(reports.size());
}

} // namespace kel::tool
