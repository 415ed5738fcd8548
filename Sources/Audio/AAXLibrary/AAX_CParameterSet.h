// The host parameters of one parameters object, in order of addition (the host's parameter
// indices), found by identifier through an ordered index. It owns them and hands each one added
// the instance's automation delegate. Filled on the host's main thread during initialisation and
// only read afterwards, from whichever host thread delivers parameter requests; no lock.
#pragma once

#include "Audio/AAXLibrary/AAX_IParameter.h"

#include <map>
#include <string>
#include <vector>

namespace kel {

class AAX_IAutomationDelegate;

class AAX_CParameterSet {
public:
    // [main thread]
    AAX_CParameterSet() = default;
    // Deletes every parameter. [main thread]
    ~AAX_CParameterSet();
    AAX_CParameterSet(const AAX_CParameterSet&) = delete;
    AAX_CParameterSet& operator=(const AAX_CParameterSet&) = delete;

    // For parameters added later; those already in the set keep theirs. [main thread]
    void Attach(AAX_IAutomationDelegate* delegate) { m_automation = delegate; }
    // [any thread, not audio]
    int32_t Count() const { return int32_t(m_parameters.size()); }
    // Takes ownership, attaches the delegate and appends. Null, or an identifier already taken,
    // is refused: the parameter stays the caller's. True when added. [main thread]
    bool Add(AAX_IParameter* parameter);
    // Null for a null text or an identifier not in the set. [any thread, not audio]
    AAX_IParameter* FindByIdentifier(const char* identifier);
    const AAX_IParameter* FindByIdentifier(const char* identifier) const;
    // The position of the identifier, -1 when absent or null. [any thread, not audio]
    int32_t IndexOf(const char* identifier) const;
    // Null outside 0 … Count() - 1. [any thread, not audio]
    AAX_IParameter* At(int32_t index);
    const AAX_IParameter* At(int32_t index) const;
    // Deletes the parameter with that identifier; later ones move up. [main thread]
    void RemoveByIdentifier(const char* identifier);
    // [main thread]
    void Remove(AAX_IParameter* parameter);
    // Deletes every parameter in list order. [main thread]
    void RemoveAll();

private:
    AAX_IAutomationDelegate* m_automation = nullptr;
    std::vector<AAX_IParameter*> m_parameters;
    // Ordered byte-wise, as std::string compares; refers to the list's objects.
    std::map<std::string, AAX_IParameter*> m_index;
};

} // namespace kel
