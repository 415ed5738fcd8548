// Fixtures of the parameter tests: an instance tree with its audio environment and parameter
// collector, infos of a given format with default values, and recorders that log what the write
// path calls, in order.
#pragma once

#include "AudioTestSupport.h"

#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Core/Threads/CUpdateListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace audiotest {

extern constinit thread_local uint64_t t_mutexLocks; // AllocationProbe.cpp

// Waiting-mutex acquisitions made by this thread while the scope lived.
class MutexCounter {
public:
    MutexCounter() : m_start(t_mutexLocks) {}
    uint64_t count() const { return t_mutexLocks - m_start; }

private:
    uint64_t m_start;
};

// The audio types, the registry among them. [main thread]
inline void registerParamTypes() {
    ensureAudioTypes();
}

// "plugin" with "audio-env" and "param-collector" (env "^audio-env"), initialised.
class Instance {
public:
    Instance() {
        registerParamTypes();
        root = new CObject();
        root->initAsRoot(nullptr);
        CObject* plugin = nullptr;
        CError::destroy(root->addChild(plugin, CString("core:object"), CString("plugin"), false));
        CObject* object = nullptr;
        CError::destroy(plugin->addChild(object, CString("audio:audio-env"), CString("audio-env"), false));
        env = dynamic_cast<CAudioEnv*>(object);
        CError::destroy(env->init());
        CError::destroy(
            plugin->addChild(object, CString("audio:param-collector"), CString("param-collector"), false));
        collector = dynamic_cast<CAudioParamCollector*>(object);
        CError::destroy(collector->setAttr(CString("env"), CString("^audio-env"), false));
        initError = collector->init();
        this->plugin = plugin;
    }
    ~Instance() {
        CError::destroy(initError);
        root->destroy();
    }
    // A registry child of "plugin" configured as given (not registered with the collector).
    CAudioParamRegistry* makeRegistry(const char* name, const char* hierarchy, bool enumerated,
                                      bool master = false) {
        CObject* object = nullptr;
        CError::destroy(plugin->addChild(object, CString("audio:param-registry"), CString(name), false));
        auto* registry = dynamic_cast<CAudioParamRegistry*>(object);
        registry->configure(CString(hierarchy), enumerated, master, false);
        return registry;
    }

    CObject* root = nullptr;
    CObject* plugin = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    CError* initError = nullptr;
};

// An info of element size 1 and the given data type, range 0..100, with one default row per
// group: defaults[g] is the list of group g's elements (for text data, v stands for the text "dv").
class TestInfo {
public:
    TestInfo(const char* name, int32_t dataType, const std::vector<std::vector<double>>& defaults,
             bool storable = true) {
        makeInfo(info, 1, dataType, 0.0, 100.0);
        info.name = name;
        info.isStorable = storable;
        info.defaultValues.setFormat(1, dataType, false, false);
        for (size_t g = 0; g < defaults.size(); ++g) {
            std::vector<double> values = defaults[g];
            if (dataType == CAudioParamStorage::kDataString)
                for (double& v : values) v = double(source.addString(numbered("d", int(v))));
            CAudioParamUpdate u;
            u.group = g == 0 ? CAudioParamUpdate::kFormatGroup : int32_t(g);
            u.elementCount = int32_t(values.size());
            u.replace = true;
            u.dataType = dataType;
            u.values = values.data();
            u.items = &source;
            info.defaultValues.applyUpdate(u);
        }
    }
    CAudioParamInfo info;
    CAudioParamData source;
};

// A real update of one group: values from first, replace flag as given.
struct Write {
    int32_t group;
    int32_t first;
    std::vector<double> values;
    bool replace = false;

    CAudioParamUpdate update(const void* sender = nullptr) const {
        CAudioParamUpdate u;
        u.group = group;
        u.firstElement = first;
        u.elementCount = int32_t(values.size());
        u.replace = replace;
        u.sender = sender;
        u.values = values.data();
        return u;
    }
};

// The stored value of element e of group g, or -1 when the storage has no such element.
inline double storedValue(CAudioParam* p, int32_t g, int32_t e) {
    return g < p->values().groupCount() && e < p->values().elementCount(g) ? p->values().value(g, e) : -1.0;
}

// Writes one value through the parameter's write path, into the undo step when one is given.
inline void writeValue(CAudioParam* p, int32_t g, int32_t e, double v, CAudioParamUndoData* step = nullptr) {
    CAudioParamChangeContext c;
    c.undoData = step;
    Write w{g, e, {v}};
    p->applyUpdate(w.update(), nullptr, c);
}

// The values of group g of a storage.
inline std::vector<double> groupOf(const CAudioParamStorage& s, int32_t g) {
    std::vector<double> out;
    if (g >= s.groupCount()) return out;
    for (int32_t i = 0; i < s.elementCount(g); ++i) out.push_back(s.value(g, i));
    return out;
}

// A shared log of the write path's steps.
using Trace = std::vector<std::string>;

class RecordingListener : public CUpdateListener {
public:
    RecordingListener(Trace& trace, const char* name) : m_trace(trace), m_name(name) {}
    ~RecordingListener() override { clearNotifier(); }
    void onUpdate(const CUpdateRecord* record) override {
        const auto* change = static_cast<const CAudioParamChange*>(record);
        const CAudioParamUpdate& u = *change->update;
        m_trace.push_back(m_name + " g" + std::to_string(u.group) + " e" + std::to_string(u.firstElement) +
                          " n" + std::to_string(u.elementCount));
        changes.push_back(Write{u.group, u.firstElement,
                                std::vector<double>(u.values, u.values + (u.values ? u.elementCount : 0)),
                                u.replace});
        senders.push_back(u.sender);
        // The value storage is written before the listeners hear of it.
        storedCount.push_back(change->param->values().groupCount() > u.group && u.group >= 0
                                  ? change->param->values().elementCount(u.group)
                                  : -1);
    }
    std::vector<Write> changes;
    std::vector<const void*> senders;
    std::vector<int32_t> storedCount;

private:
    Trace& m_trace;
    std::string m_name;
};

class RecordingFilter : public CAudioParamFilter {
public:
    explicit RecordingFilter(Trace& trace) : m_trace(trace) {}
    int32_t getSourceCount() const override { return 1; }
    int32_t getDestinationCount() const override { return 1; }
    void run(CAudioParamLock& lock, const CAudioParamUpdate& update,
             const CAudioParamChangeContext& context) override {
        m_trace.push_back("filter g" + std::to_string(update.group) + " n" +
                          std::to_string(update.elementCount) + (context.immediate ? " immediate" : ""));
        lockParam = lock.param();
    }
    CAudioParam* lockParam = nullptr;

private:
    Trace& m_trace;
};

class RecordingUndo : public CAudioParamUndoData {
public:
    explicit RecordingUndo(Trace& trace) : m_trace(trace) {}
    void recordOldValues(CAudioParam& param, int32_t group) override {
        m_trace.push_back("undo-old g" + std::to_string(group) + " n" + std::to_string(count(param, group)));
    }
    void recordNewValues(CAudioParam& param, int32_t group) override {
        m_trace.push_back("undo-new g" + std::to_string(group) + " n" + std::to_string(count(param, group)));
    }

private:
    static int32_t count(CAudioParam& p, int32_t g) {
        return g >= 0 && g < p.values().groupCount() ? p.values().elementCount(g) : 0;
    }
    Trace& m_trace;
};

class RecordingRegistry : public CAudioParamRegistry {
public:
    void selectEnumeratedPreset(CAudioParam&, const CAudioParamUpdate& update,
                                const CAudioParamChangeContext&) override {
        if (trace) trace->push_back("registry g" + std::to_string(update.group));
    }
    void applyStartupPreset() override { ++startupPresets; }
    Trace* trace = nullptr;
    int startupPresets = 0;
};

} // namespace audiotest
