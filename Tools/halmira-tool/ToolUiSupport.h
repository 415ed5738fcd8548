// What the tool's commands that build editor definitions without the plug-in share.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"
#include "Other/ResourceTypes.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kel::tool {

// The image sets and fonts live in the shared definitions, which the tool does not build: every
// set ("shared::is.NAME") and font ("shared::font.NAME") the definition file names and the shared
// tree lacks gets an empty stand-in there, so that the views that show one build as they do in
// the plug-in (without pictures or glyphs). [main thread]
inline CError* addImageSetStandIns(const char* file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CObject* shared = CObject::sharedRoot();
    if (!shared) return nullptr;
    // Resource names by their holder and the tag of their objects.
    const std::pair<const char*, const char*> kinds[] = {{"is", "imageset"}, {"font", "font"}};
    std::string xml = "<definitions>";
    bool any = false;
    for (const auto& [holder, tag] : kinds) {
        std::set<std::string> names;
        const std::regex named(std::string("shared::") + holder + "\\.([A-Za-z0-9_-]+)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator(); ++it)
            if (!shared->findObject(CString((std::string(holder) + "." + (*it)[1].str()).c_str())))
                names.insert((*it)[1].str());
        if (names.empty()) continue;
        any = true;
        xml += std::string("<core:object name=\"") + holder + "\">";
        for (const std::string& name : names) xml += std::string("<") + tag + " name=\"" + name + "\"/>";
        xml += "</core:object>";
    }
    if (!any) return nullptr;
    xml += "</definitions>";
    if (!CObjectTypeRegistry::findCreator(CString("imageset")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
    // The loader keeps reading the compiled bytes while it builds: they live as long as the tool.
    static std::vector<std::vector<uint8_t>> kept;
    kept.emplace_back();
    if (CError* error = CDefinitionCompiler::compileText(xml.data(), xml.size(),
                                                         CString("image-set stand-ins"), kept.back()))
        return error;
    const char* const resource = "halmira-tool-image-set-stand-ins.xml";
    CResourceMap::registerResource(resource, kept.back().data(), int32_t(kept.back().size()));
    CError* error = shared->loadXMLData(CString(resource), true);
    CResourceMap::unregisterResource(resource);
    return error;
}

} // namespace kel::tool
