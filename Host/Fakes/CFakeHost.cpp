/*
 * Lets a plug-in describe itself to a host that remembers everything it needs for checking. The
 * plug-in queries CFakeHost for the factory, creates descriptors and maps through CreateInstance,
 * fills them, and registers components with effects and effects with the collection. Component
 * states and property maps are copied at the moment they are handed over, whereas the collection
 * keeps pointers to effect descriptors that the host owns. The made objects write to the host's
 * one call log, so its order spans them all, and allReleased checks the reference balance at the
 * end.
 */
#include "Fakes/CFakeHost.h"

namespace kel {

namespace {
// Turns null into "(null)", as neither std::string nor a stream accepts a null char pointer. The
// unnamed namespace keeps this helper private to the file, so a function of the same name
// elsewhere does not clash.
std::string text(const char* value) {
    return value ? std::string(value) : std::string("(null)");
}
} // namespace

// ---------------------------------------------------------------------------------------------

int32_t CFakePropertyMap::QueryInterface(const AcfUID& iid, void** out) {
    *out = nullptr;
    // The cast matters: fakeAnswer stores the pointer as void*, so it must already have the type
    // that the caller will read it back as. fakeAnswer also takes the reference that the caller
    // must release.
    if (iid == kIID_IACFUnknown || iid == kIID_PropertyMapV1)
        return fakeAnswer(static_cast<AAX_IACFPropertyMap*>(this), out);
    if (iid == kIID_PropertyMapV2 && m_offerV2)
        return fakeAnswer(static_cast<AAX_IACFPropertyMap_V2*>(this), out);
    return kACF_NoInterface;
}

bool CFakePropertyMap::ReadProperty(uint32_t property, int32_t* value) const {
    m_log.add("PropertyMap.ReadProperty", property);
    auto found = properties.find(property);
    // A missing property leaves *value untouched, so the caller must look at the result before
    // using it.
    if (found == properties.end()) return false;
    *value = found->second;
    return true;
}

AAX_Result CFakePropertyMap::WriteProperty(uint32_t property, int32_t value) {
    m_log.add("PropertyMap.WriteProperty", property, value);
    // Writing a property again replaces its value; the log still shows both writes.
    properties[property] = value;
    return kAAX_Success;
}

// ---------------------------------------------------------------------------------------------

int32_t CFakeComponentDescriptor::QueryInterface(const AcfUID& iid, void** out) {
    *out = nullptr;
    if (iid == kIID_IACFUnknown || iid == kIID_ComponentDescriptorV1)
        return fakeAnswer(static_cast<AAX_IACFComponentDescriptor*>(this), out);
    if (iid == kIID_ComponentDescriptorV2 && m_offerV2)
        return fakeAnswer(static_cast<AAX_IACFComponentDescriptor_V2*>(this), out);
    return kACF_NoInterface;
}

AAX_Result CFakeComponentDescriptor::Reset() {
    m_log.add("Component.Reset");
    // Clears the bindings, the private data and the process procedure together. Effects that
    // registered this component earlier hold their own copies and keep them.
    state = State();
    return kAAX_Success;
}

AAX_Result CFakeComponentDescriptor::bind(const char* operation, int32_t fieldIndex) {
    // The joined name is a temporary that lives until add returns, which is long enough because
    // add formats it at once. Binding audio inputs to field 3 logs "Component.BindAudioInputs 3".
    m_log.add((std::string("Component.") + operation).c_str(), fieldIndex);
    state.fields.emplace_back(operation, fieldIndex);
    return kAAX_Success;
}

AAX_Result CFakeComponentDescriptor::BindPrivateData(int32_t fieldIndex, int32_t size, int32_t options) {
    m_log.add("Component.BindPrivateData", fieldIndex, size, options);
    // Joins the same list as the plain bindings, so fields shows all of them in call order. The
    // size and options are single values: a second private data binding overwrites them, though
    // both fields stay listed.
    state.fields.emplace_back("BindPrivateData", fieldIndex);
    state.privateDataSize = size;
    state.privateDataOptions = options;
    return kAAX_Success;
}

AAX_Result CFakeComponentDescriptor::RegisterProcessProc(AAX_RenderProc proc, AAX_IACFPropertyMap* properties,
                                                         void* initProc, void* backgroundProc,
                                                         void* otherProc) {
    // Pointers are logged as 1 or 0 for given or null, since addresses would change from run to
    // run. A procedure with a property map and nothing else gives "Component.RegisterProcessProc 1
    // 1 0 0 0".
    m_log.add("Component.RegisterProcessProc", proc != nullptr, properties != nullptr, initProc != nullptr,
              backgroundProc != nullptr, otherProc != nullptr);
    state.processProc = proc;
    // Kept apart from the contents, so that a test can tell an empty map from no map.
    state.processPropertiesGiven = properties != nullptr;
    // The host copies what it is given: the plug-in's map goes with its description.
    if (auto* map = dynamic_cast<CFakePropertyMap*>(properties)) state.processProperties = map->properties;
    return kAAX_Success;
}

// ---------------------------------------------------------------------------------------------

int32_t CFakeEffectDescriptor::QueryInterface(const AcfUID& iid, void** out) {
    *out = nullptr;
    if (iid == kIID_IACFUnknown || iid == kIID_EffectDescriptorV1)
        return fakeAnswer(static_cast<AAX_IACFEffectDescriptor*>(this), out);
    if (iid == kIID_EffectDescriptorV2 && m_offerV2)
        return fakeAnswer(static_cast<AAX_IACFEffectDescriptor_V2*>(this), out);
    return kACF_NoInterface;
}

AAX_Result CFakeEffectDescriptor::RegisterComponent(AAX_IACFComponentDescriptor* component) {
    m_log.add("Effect.RegisterComponent", component != nullptr);
    // The cast gives null for a null component as well as for one that is not this host's fake, so
    // a single check covers both.
    auto* fake = dynamic_cast<CFakeComponentDescriptor*>(component);
    if (!fake) return kAAX_MissingObject;
    // A copy, so the plug-in can Reset the same descriptor and describe its next component with it
    // without changing this one.
    components.push_back(fake->state);
    return kAAX_Success;
}

AAX_Result CFakeEffectDescriptor::AddProductName(const char* name) {
    m_log.add("Effect.AddProductName", text(name));
    names.push_back(text(name));
    return kAAX_Success;
}

AAX_Result CFakeEffectDescriptor::SetCategoryMask(uint32_t mask) {
    m_log.add("Effect.SetCategoryMask", mask);
    categoryMask = mask;
    return kAAX_Success;
}

AAX_Result CFakeEffectDescriptor::RegisterCreateProc(AAX_CreateProc proc, uint32_t kind) {
    m_log.add("Effect.RegisterCreateProc", proc != nullptr, kind);
    // One procedure per kind: registering the same kind again replaces the earlier one, while null
    // is stored like any other value.
    createProcs[kind] = proc;
    return kAAX_Success;
}

AAX_Result CFakeEffectDescriptor::AttachProperties(AAX_IACFPropertyMap* properties) {
    m_log.add("Effect.AttachProperties", properties != nullptr);
    auto* map = dynamic_cast<CFakePropertyMap*>(properties);
    if (!map) return kAAX_MissingObject;
    // Snapshots the map as it is now; properties written to it later do not show up here. Each
    // call adds another snapshot.
    attachedProperties.push_back(map->properties);
    return kAAX_Success;
}

// ---------------------------------------------------------------------------------------------

int32_t CFakeCollection::QueryInterface(const AcfUID& iid, void** out) {
    *out = nullptr;
    // The registration hands the host this same object back under its registration identifier.
    if (iid == kIID_IACFUnknown || iid == kIID_CollectionV1 || iid == kIID_RegistrationResult)
        return fakeAnswer(static_cast<AAX_IACFCollection*>(this), out);
    return kACF_NoInterface;
}

AAX_Result CFakeCollection::RegisterEffect(const char* effectId, AAX_IACFEffectDescriptor* descriptor) {
    m_log.add("Collection.RegisterEffect", text(effectId), descriptor != nullptr);
    // The pointer is not owned and no reference is taken; it stays valid while the host that made
    // the descriptor lives. A null or foreign descriptor is stored as null and still answered with
    // success, so check it before following it.
    effects.emplace_back(text(effectId), dynamic_cast<CFakeEffectDescriptor*>(descriptor));
    return kAAX_Success;
}

AAX_Result CFakeCollection::SetVendorName(const char* name) {
    m_log.add("Collection.SetVendorName", text(name));
    vendorName = text(name);
    return kAAX_Success;
}

AAX_Result CFakeCollection::AddProductName(const char* name) {
    m_log.add("Collection.AddProductName", text(name));
    productNames.push_back(text(name));
    return kAAX_Success;
}

AAX_Result CFakeCollection::SetVersionNumber(uint32_t number) {
    m_log.add("Collection.SetVersionNumber", number);
    version = number;
    return kAAX_Success;
}

AAX_Result CFakeCollection::AttachProperties(AAX_IACFPropertyMap* properties) {
    // Notes only whether a map was given; unlike the effect's version, its contents are not kept.
    m_log.add("Collection.AttachProperties", properties != nullptr);
    return kAAX_Success;
}

// ---------------------------------------------------------------------------------------------

int32_t CFakeHostServices::QueryInterface(const AcfUID& iid, void** out) {
    *out = nullptr;
    if (iid == kIID_IACFUnknown || iid == kIID_HostServicesV1)
        return fakeAnswer(static_cast<AAX_IACFHostServices*>(this), out);
    if (iid == kIID_HostServicesV2 && m_offerV2)
        return fakeAnswer(static_cast<AAX_IACFHostServices_V2*>(this), out);
    return kACF_NoInterface;
}

AAX_Result CFakeHostServices::ReportAssertion(const char* file, int32_t line, const char* note) {
    m_log.add("HostServices.ReportAssertion", text(file), line, text(note));
    return kAAX_Success;
}

AAX_Result CFakeHostServices::Trace(int32_t priority, const char* message) {
    m_log.add("HostServices.Trace", priority, text(message));
    // Guards messages, as the log has a lock of its own. With several threads tracing at once, the
    // order here can differ from the order in the log.
    std::lock_guard<std::mutex> lock(m_mutex);
    messages.push_back(text(message));
    return kAAX_Success;
}

AAX_Result CFakeHostServices::TraceWithStack(int32_t priority, int32_t stackPriority, const char* message) {
    m_log.add("HostServices.TraceWithStack", priority, stackPriority, text(message));
    std::lock_guard<std::mutex> lock(m_mutex);
    messages.push_back(text(message));
    return kAAX_Success;
}

// ---------------------------------------------------------------------------------------------

int32_t CFakeHost::QueryInterface(const AcfUID& iid, void** out) {
    *out = nullptr;
    if (iid == kIID_IACFUnknown) return fakeAnswer(static_cast<IACFUnknown*>(this), out);
    if (iid == kIID_HostFactory) {
        m_log.add("Host.QueryFactory");
        // The query is logged even when it is then refused, so a test can see that the plug-in
        // asked.
        if (!m_options.offerFactory) return kACF_NoInterface;
        // A misbehaving host: success, but nothing to call.
        if (m_options.factoryWithoutObject) return kACF_Success;
        return fakeAnswer(static_cast<AAX_IACFHostFactory*>(this), out);
    }
    return kACF_NoInterface;
}

int32_t CFakeHost::CreateInstance(const AcfUID& classId, IACFUnknown*, const AcfUID& iid, void** out) {
    *out = nullptr;
    // Every branch puts the new object in an owning list and keeps a plain pointer to it. The
    // lists hold unique_ptr, so the object stays at its address when a list grows, and pointers
    // the plug-in holds remain good.
    IACFUnknown* made = nullptr;
    const bool v2 = m_options.offerVersion2;
    if (classId == kCLSID_Collection) {
        m_log.add("Factory.Create Collection");
        made = m_collections.emplace_back(std::make_unique<CFakeCollection>(m_log)).get();
    } else if (classId == kCLSID_EffectDescriptor) {
        m_log.add("Factory.Create EffectDescriptor");
        made = m_effects.emplace_back(std::make_unique<CFakeEffectDescriptor>(m_log, v2)).get();
    } else if (classId == kCLSID_ComponentDescriptor) {
        m_log.add("Factory.Create ComponentDescriptor");
        made = m_components.emplace_back(std::make_unique<CFakeComponentDescriptor>(m_log, v2)).get();
    } else if (classId == kCLSID_PropertyMap) {
        m_log.add("Factory.Create PropertyMap");
        if (!m_options.makePropertyMaps) return kACF_NoInterface;
        made = m_maps.emplace_back(std::make_unique<CFakePropertyMap>(m_log, v2)).get();
    } else if (classId == kCLSID_HostServices) {
        m_log.add("Factory.Create HostServices");
        made = m_services.emplace_back(std::make_unique<CFakeHostServices>(m_log, v2)).get();
    } else {
        m_log.add("Factory.Create unknown class");
        return kACF_NoInterface;
    }
    // The object starts with no references, and a successful query gives the plug-in its first. If
    // iid is refused, the object stays in its list with a count of 0, which allReleased accepts.
    return made->QueryInterface(iid, out);
}

bool CFakeHost::allReleased() const {
    // A zero count alone is not enough: a Release too many followed by an AddRef goes 0, -1, 0,
    // and only the overReleased flag still tells.
    auto clean = [](const auto& objects) {
        for (const auto& object : objects)
            if (object->refs() != 0 || object->overReleased()) return false;
        return true;
    };
    return refs() == 0 && !overReleased() && clean(m_collections) && clean(m_effects) &&
           clean(m_components) && clean(m_maps) && clean(m_services);
}

} // namespace kel
