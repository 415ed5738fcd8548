// Test-only helpers for object trees: a shared root for the test's lifetime, a tiny builder that
// encodes nodes in the definition record form and builds them through the same walk the loader
// uses (so templates are real template holders), a log capture and text helpers.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTemplateRecord.h"
#include "Core/Objects/CObjectTypeRegistry.h"

#include "Support/KelTestSupport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace objtest {

using namespace kel;

// Kept under the name the object tests use.
using kel::test::str;
using kel::test::errorLines;
using kel::test::takeLines;

// A root made the way the application makes the shared root, installed while the scope lives.
// Objects built while a shared root exists never become read-only.
class SharedRootScope {
public:
    SharedRootScope() {
        root = new CObject();
        root->initAsRoot(nullptr);
        CObject::setSharedRoot(root);
    }
    ~SharedRootScope() {
        CObject::setSharedRoot(nullptr);
        root->destroy();
    }
    CObject* root;
};

using LogCapture = kel::test::CLogCapture;

using Attrs = std::vector<std::pair<std::string, std::string>>;

// One definition node: an object (tag, name, attributes, children), or, when templateRoot is
// set, a run-time template named name whose root is templateRoot.
struct Node {
    std::string tag;
    std::string name;
    Attrs attrs;
    std::vector<Node> children;
    std::shared_ptr<Node> templateRoot;
};

inline Node obj(std::string tag, std::string name, Attrs attrs = {}, std::vector<Node> children = {}) {
    return Node{std::move(tag), std::move(name), std::move(attrs), std::move(children), nullptr};
}

// A template node: a definition child tagged "template" whose stored record is root.
inline Node tmpl(std::string name, Node root) {
    Node n{"template", std::move(name), {}, {}, nullptr};
    n.templateRoot = std::make_shared<Node>(std::move(root));
    return n;
}

// Encodes nodes in the definition record form, collecting the texts (index 0 is the empty text).
class DefinitionWriter {
public:
    DefinitionWriter() { index(""); }

    uint16_t index(const std::string& text) {
        auto it = m_index.find(text);
        if (it != m_index.end()) return it->second;
        const uint16_t i = uint16_t(m_texts.size());
        m_texts.push_back(text);
        m_index[text] = i;
        return i;
    }

    void u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
    void u16(std::vector<uint8_t>& out, uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    void i32(std::vector<uint8_t>& out, int32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    }

    void record(std::vector<uint8_t>& out, const Node& n, const std::string& name) {
        u16(out, index(n.tag));
        u16(out, index(name));
        body(out, n);
    }

    void body(std::vector<uint8_t>& out, const Node& n) {
        if (n.templateRoot) {
            u8(out, 1);
            u16(out, index(n.templateRoot->tag));
            std::vector<uint8_t> stored;
            record(stored, *n.templateRoot, "");
            i32(out, int32_t(stored.size()));
            out.insert(out.end(), stored.begin(), stored.end());
            return;
        }
        u8(out, 0);
        u16(out, uint16_t(n.attrs.size()));
        for (const auto& a : n.attrs) {
            u16(out, index(a.first));
            u16(out, index(a.second));
        }
        u16(out, uint16_t(n.children.size()));
        for (const Node& c : n.children) record(out, c, c.name);
    }

    // A text table holding the collected texts (one reference, for the caller).
    CObjectTextTable* makeTable() const {
        CObjectTextTable* table = CObjectTextTable::create();
        for (const std::string& t : m_texts) table->texts().add(CString(t.c_str()));
        return table;
    }

private:
    std::vector<std::string> m_texts;
    std::map<std::string, uint16_t> m_index;
};

// Builds nodes as children of parent exactly as a definition load into parent with the
// run-initialisation flag 0 would: each child completely, templates as holders registered in
// parent's template map. Returns the walk's error.
inline CError* buildChildren(CObject* parent, const std::vector<Node>& children) {
    DefinitionWriter writer;
    Node root{"", "", {}, children, nullptr};
    std::vector<uint8_t> bytes;
    writer.body(bytes, root);
    CObjectTextTable* table = writer.makeTable();
    CObjectNodeReader reader(bytes.data(), int32_t(bytes.size()));
    CError* error = parent->applyNodeBody(reader, *table, false, false, false, false);
    table->release();
    return error;
}

// Builds one node under parent and returns the new child (the last child of parent).
inline CObject* build(CObject* parent, const Node& node) {
    CError* error = buildChildren(parent, {node});
    if (error) {
        CError::destroy(error);
        return nullptr;
    }
    return parent->children().last();
}

// Registers "test:object", a plain CObject, once per process.
inline void registerCommonTypes() {
    static const bool done = [] {
        static const CObjectCreatorEntry table[] = {
            {"test:object", createObjectOf<CObject>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        return true;
    }();
    (void)done;
}

// A root with an event registry, as the application makes instance and editor roots.
inline CObject* makeRoot(CEventRegistry* registry = nullptr) {
    CObject* root = new CObject();
    root->initAsRoot(registry);
    return root;
}

} // namespace objtest
