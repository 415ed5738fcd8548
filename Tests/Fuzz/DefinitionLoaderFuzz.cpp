// seeds: fuzz/defs
// Fuzz target for the definition loader: the input is a compiled definition. It is loaded as an
// embedded resource (used in place) into a tree with an event registry, and, when the first byte
// is odd, also from a file (copied); each template the load registered is then instantiated once,
// and the tree is destroyed. A refused definition is a normal outcome; crashes, reads outside the
// input, hangs, leaks and sanitizer reports are not.
#include "Core/Base/CError.h"
#include "Core/Objects/CAttrDoubler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "Platform/CMainRunLoop.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace kel;

namespace {

struct Fixture {
    Fixture() {
        static const CObjectCreatorEntry table[] = {
            {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
            {"core:attr-doubler", createObjectOf<CAttrDoubler>, CAttrDoubler::registerTypeEvents},
            {"core:object", createObjectOf<CObject>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        shared = new CObject();
        shared->initAsRoot(nullptr);
        CObject::setSharedRoot(shared);
        CMainRunLoop::main().bindToCurrentThread();
        char name[] = "/tmp/halmira-fuzz-defs-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        file = name;
    }
    CObject* shared;
    std::string file;
};

void loadAndUse(const CString& name) {
    CObject* root = new CObject();
    root->initAsRoot(poolNew<CEventRegistry>());
    CError::destroy(root->loadXMLData(name, true));
    // Instantiate every template the load left in place, once.
    std::vector<CString> templates;
    for (CObject* child : root->children())
        if (child->templateRecord()) templates.push_back(child->getShortName());
    for (const CString& t : templates) {
        CObject* instance = nullptr;
        CError::destroy(root->createChild(instance, t, CString("instance"), true, nullptr));
    }
    root->destroy();
    // Whatever the objects posted to their bridges is dropped with them; run what is left.
    CMainRunLoop::main().runUntilIdle(64);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size > (1 << 20)) return 0;

    // A copy owned here: the registered resource must outlive the loads that borrow it.
    const std::vector<uint8_t> bytes(data, data + size);
    CResourceMap::registerResource(CString("fuzz:definition"), bytes.data(), int32_t(bytes.size()));
    loadAndUse(CString("fuzz:definition"));
    CResourceMap::unregisterResource(CString("fuzz:definition"));

    if (size > 0 && (data[0] & 1) && !fixture.file.empty()) {
        if (FILE* f = std::fopen(fixture.file.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
            loadAndUse(CString(fixture.file.c_str()));
        }
    }
    return 0;
}
