/*
 * Holds the parameters twice: the vector owns them and gives their order, and the map finds them
 * by identifier without owning anything. Every change has to touch both, and a parameter is
 * deleted only once neither refers to it. Positions are not stored, so they are found by walking
 * the vector.
 */
#include "Audio/AAXLibrary/AAX_CParameterSet.h"

#include <cstring>

namespace kel {

AAX_CParameterSet::~AAX_CParameterSet() {
    RemoveAll();
}

bool AAX_CParameterSet::Add(AAX_IParameter* parameter) {
    if (!parameter) return false;
    const char* identifier = parameter->identifier();
    if (FindByIdentifier(identifier)) return false;
    // Passes on whatever delegate the set holds at this moment, possibly null; a later Attach does
    // not reach this parameter.
    parameter->attachAutomation(m_automation);
    m_parameters.push_back(parameter);
    m_index.emplace(identifier, parameter);
    return true;
}

AAX_IParameter* AAX_CParameterSet::FindByIdentifier(const char* identifier) {
    if (!identifier) return nullptr;
    auto found = m_index.find(identifier);
    return found == m_index.end() ? nullptr : found->second;
}

const AAX_IParameter* AAX_CParameterSet::FindByIdentifier(const char* identifier) const {
    // Casting away const is harmless here, as the other overload only reads.
    return const_cast<AAX_CParameterSet*>(this)->FindByIdentifier(identifier);
}

int32_t AAX_CParameterSet::IndexOf(const char* identifier) const {
    if (!identifier) return -1;
    for (size_t i = 0; i < m_parameters.size(); ++i)
        if (std::strcmp(m_parameters[i]->identifier(), identifier) == 0) return int32_t(i);
    return -1;
}

AAX_IParameter* AAX_CParameterSet::At(int32_t index) {
    if (index < 0 || index >= Count()) return nullptr;
    return m_parameters[size_t(index)];
}

const AAX_IParameter* AAX_CParameterSet::At(int32_t index) const {
    return const_cast<AAX_CParameterSet*>(this)->At(index);
}

void AAX_CParameterSet::RemoveByIdentifier(const char* identifier) {
    const int32_t index = IndexOf(identifier);
    // Covers a null identifier as well, for which IndexOf also answers -1.
    if (index < 0) return;
    AAX_IParameter* parameter = m_parameters[size_t(index)];
    m_parameters.erase(m_parameters.begin() + index);
    // Must come before the delete: identifier may point into the parameter's own storage.
    m_index.erase(identifier);
    delete parameter;
}

void AAX_CParameterSet::Remove(AAX_IParameter* parameter) {
    if (!parameter) return;
    // A copy: the identifier's storage goes with the parameter.
    const std::string identifier = parameter->identifier();
    RemoveByIdentifier(identifier.c_str());
}

void AAX_CParameterSet::RemoveAll() {
    // Emptied first, so that nothing finds a parameter while it is being destroyed.
    std::vector<AAX_IParameter*> parameters;
    parameters.swap(m_parameters);
    m_index.clear();
    for (AAX_IParameter* parameter : parameters) delete parameter;
}

} // namespace kel
