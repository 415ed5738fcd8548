// Definition records and attribute texts from outside bytes: the bytes become a run-time
// template's stored record over a fixed text table (references, links, nested templates,
// self-referring values), which is instantiated twice and destroyed; the walk must reject damaged
// records with an error and never read past them or loop.
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTemplateRecord.h"

#include <cstddef>
#include <cstdint>

using namespace kel;

namespace {

const char* const kTexts[] = {
    "",
    "fuzz:object",
    "a",
    "b",
    "x{a}",
    "{a}",
    "{/^ b?c}",
    "{*/^ a}",
    "{*t a}",
    "t",
    "template",
    "content",
    "{?5}",
    "{@a}",
    "false",
    "1",
    "full-name",
    "{/shared:: a}",
    "item#",
    "item",
    "{{a}}",
    "^",
    "{/{a} b}",
    "scheme",
    "{*/^^ full-name}",
};

struct Fixture {
    Fixture() {
        shared = new CObject();
        shared->initAsRoot(nullptr);
        CObject::setSharedRoot(shared);
    }
    CObject* shared;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size > 1 << 16) return 0;

    CObjectTextTable* texts = CObjectTextTable::create();
    for (const char* t : kTexts) texts->texts().add(CString(t));

    CObject* root = new CObject();
    root->initAsRoot(nullptr);
    CError::destroy(root->setAttr(CString("a"), CString("{a}x"), false));

    // The bytes as a template record held by a holder under the root.
    CObject* holder = nullptr;
    CError::destroy(root->addChild(holder, CString("template"), CString("t"), false));
    auto* record = poolNew<CObjectTemplateRecord>(texts);
    record->setTemplateType(CString("fuzz:object"));
    record->copyRecord(data, int32_t(size));
    holder->setTemplateRecord(record);
    root->registerTemplate(holder);

    for (int i = 0; i < 2; ++i) {
        CObject* instance = nullptr;
        CError::destroy(root->createChild(instance, CString("t"), CString("item"), true, nullptr));
    }

    // The same bytes as a node body applied to a fresh child.
    CObject* target = nullptr;
    CError::destroy(root->addChild(target, CString("fuzz:object"), CString("body"), false));
    CObjectNodeReader reader(data, int32_t(size));
    CError::destroy(target->applyNodeBody(reader, *texts, false, true, false, false));

    // And as an attribute text.
    CString text;
    text.setFromUtf8(data, int32_t(size));
    CError::destroy(root->setAttr(CString("b"), text, true));

    root->destroy();
    texts->release();
    return 0;
}
