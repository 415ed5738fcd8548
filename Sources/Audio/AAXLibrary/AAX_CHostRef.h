// A counted reference to a host interface, and the two ways the wrappers obtain one: a query of a
// host object, and the host factory behind a host object. Holding the reference in a member means
// a wrapper whose construction stops half-way (the factory exception) still releases what it took.
// Every function here: [any thread, not audio] (the thread that builds or destroys the wrapper).
#pragma once

#include "Platform/AAXHostInterfaces.h"

namespace kel {

// Raised by a wrapper's construction when the host factory answers success without an object;
// the exported entry points turn it into their failure result.
struct AAX_CHostException {
    int32_t code;
};

template <typename T>
class AAX_CHostRef {
public:
    AAX_CHostRef() = default;
    ~AAX_CHostRef() { reset(); }
    AAX_CHostRef(const AAX_CHostRef&) = delete;
    AAX_CHostRef& operator=(const AAX_CHostRef&) = delete;

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    // Gives the reference up.
    void reset() {
        if (T* p = m_ptr) {
            m_ptr = nullptr;
            p->Release();
        }
    }
    // Takes a reference of its own on p (may be null).
    void share(T* p) {
        if (p) p->AddRef();
        reset();
        m_ptr = p;
    }
    // Queries from for iid; the answer arrives with its reference taken. The host's result.
    int32_t query(IACFUnknown* from, const AcfUID& iid) {
        reset();
        void* out = nullptr;
        const int32_t result = from->QueryInterface(iid, &out);
        m_ptr = static_cast<T*>(out);
        return result;
    }
    // Makes an object of a class through the host factory and keeps its interface iid.
    int32_t create(AAX_IACFHostFactory* factory, const AcfUID& classId, const AcfUID& iid) {
        reset();
        void* out = nullptr;
        const int32_t result = factory->CreateInstance(classId, nullptr, iid, &out);
        m_ptr = static_cast<T*>(out);
        return result;
    }

private:
    T* m_ptr = nullptr;
};

// The host factory behind a host object: false (and no factory) when the host refuses the query;
// raises AAX_CHostException when it answers success without an object.
inline bool acquireHostFactory(IACFUnknown* host, AAX_CHostRef<AAX_IACFHostFactory>& factory) {
    if (factory.query(host, kIID_HostFactory) != kACF_Success) {
        factory.reset();
        return false;
    }
    if (!factory) throw AAX_CHostException{kACF_FactoryWithoutObject};
    return true;
}

} // namespace kel
