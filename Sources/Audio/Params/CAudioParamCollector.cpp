#include "Audio/Params/CAudioParamCollector.h"

#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Audio/Params/CAudioParamRegistryHooks.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>
#include <unordered_map>

namespace brm {

namespace {

using platform::CriticalSectionLock;

constexpr const char* kReportedPath = "Sources/Audio/CAudioParamCollector";
constexpr int32_t kLineInit = 58;
constexpr int32_t kLineEnv = 61;

} // namespace

CAudioParamCollector::~CAudioParamCollector() {
    // No bridge may reach a collector that is going.
    retire();
    // Records filed and never joined; the left ones go with their
    // parameters.
    for (CAudioParamListener* filed = m_joining.exchange(nullptr); filed;) {
        CAudioParamListener* next = filed->nextJoining;
        freeFiled(filed);
        filed = next;
    }
    m_leaving.store(nullptr);
    m_touched.setCount(0);
    forgetBindable();
    m_remaps.clear();
    m_registries.setCount(0);
    m_registryMap.clear();
    m_params.clear();
    m_pending.reset();
    delete m_spare.exchange(nullptr);
    freeRetired();
}

void CAudioParamCollector::freeRetired() {
    for (auto& slot : m_retired)
        delete slot.exchange(nullptr, std::memory_order_acquire);
}

CError CAudioParamCollector::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    CAudioEnv* env = nullptr;
    if (CError error = findObjectByAttr(env, CString("env"), true))
        return makeError(std::move(error), kReportedPath, kLineEnv, fullName(), CString::empty());
    m_env = env;
    return nullptr;
}

bool CAudioParamCollector::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioParamCollector>, &CObject::registerEvents);
}

// --- Parameters ----------------------------------------------------------------------

CAudioParam* CAudioParamCollector::acquireParam(const CString& name) {
    CriticalSectionLock lock(m_lock);
    ParamMap::Node* node = m_params.getOrAdd(name);
    if (!node->value)
        node->value.reset(new CAudioParam());
    CAudioParam* param = node->value.get();
    if (param->m_collector)
        return param;
    param->m_name = &node->key;
    param->m_collector = this;
    if (m_bound)
        offer(node->key, param);
    return param;
}

CAudioParam* CAudioParamCollector::acquireRemappedParam(const CString& name) {
    CriticalSectionLock lock(m_lock);
    return followRemaps(name, m_remaps.find(name));
}

CAudioParam* CAudioParamCollector::acquireBindableParam(const CString& name, bool global) {
    CriticalSectionLock lock(m_lock);
    return bindableParamLocked(name, global);
}

CAudioParam* CAudioParamCollector::bindableParamLocked(const CString& name, bool global) {
    if (const auto* known = m_bindable.find(name)) {
        if (known->value)
            return known->value;
        // Neither remapped nor defined: a global definition still binds the
        // name itself (no remap entry, or one to itself).
        return global ? acquireParam(name) : nullptr;
    }
    const RemapMap::Node* node = m_remaps.find(name);
    const bool remapped = node && !(node->value.target == name);
    const bool defined = remapped || hasParam(name);
    if (!defined && !global) {
        m_bindable.getOrAdd(name)->value = nullptr;
        return nullptr;
    }
    bool logged = false;
    CAudioParam* param = followRemaps(name, node, &logged);
    // A chain that comes back on itself is followed (and logged) each time.
    if (!logged)
        m_bindable.getOrAdd(name)->value = defined ? param : nullptr;
    return param;
}

namespace {

// Whether `full` is prefix + "." + leaf, without building the joined name.
bool isJoinedName(const CString& full, const CString& prefix, const CString& leaf) {
    const int32_t p = prefix.length();
    const int32_t l = leaf.length();
    if (full.length() != p + 1 + l)
        return false;
    if (!full.isWide() && !prefix.isWide() && !leaf.isWide()) {
        const unsigned char* f = full.narrowData();
        return std::memcmp(f, prefix.narrowData(), size_t(p)) == 0 && f[p] == '.' &&
               std::memcmp(f + p + 1, leaf.narrowData(), size_t(l)) == 0;
    }
    for (int32_t i = 0; i < p; ++i) {
        if (full.at(i) != prefix.at(i))
            return false;
    }
    if (full.at(p) != uint32_t('.'))
        return false;
    for (int32_t i = 0; i < l; ++i) {
        if (full.at(p + 1 + i) != leaf.at(i))
            return false;
    }
    return true;
}

} // namespace

namespace {

// FNV-1a over the code units of a name, continued from `hash`.
uint64_t hashUnits(uint64_t hash, const CString& text) {
    for (int32_t i = 0; i < text.length(); ++i) {
        hash ^= text.at(i);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;

uint64_t hashJoined(const CString& prefix, const CString& leaf) {
    uint64_t hash = hashUnits(kHashStart, prefix);
    hash ^= uint32_t('.');
    hash *= 0x100000001b3ull;
    return hashUnits(hash, leaf);
}

uint32_t firstProbe(const void* key, uint32_t entries) {
    uint64_t k = reinterpret_cast<uintptr_t>(key);
    k ^= k >> 29;
    k *= 0xbf58476d1ce4e5b9ull;
    k ^= k >> 32;
    return uint32_t(k) & (entries - 1);
}

} // namespace

bool CAudioParamCollector::findKeyed(const void* key, const CString& prefix, const CString& leaf, bool global,
                                     CAudioParam** param) const {
    const uint32_t generation = m_keyedGeneration.load(std::memory_order_acquire);
    const uint32_t tag = (generation << 1) | (global ? 1u : 0u);
    const uint32_t length = uint32_t(prefix.length() + 1 + leaf.length());
    uint64_t hash = 0;
    bool hashed = false;
    const uint32_t first = firstProbe(key, kKeyedEntries);
    for (uint32_t probe = 0; probe < kKeyedProbes; ++probe) {
        const KeyedEntry& e = m_keyedEntries[(first + probe) & (kKeyedEntries - 1)];
        const uint32_t before = e.sequence.load(std::memory_order_acquire);
        if (before & 1u)
            return false; // being written: the caller takes the lock
        if (e.key.load(std::memory_order_relaxed) != key)
            continue;
        CAudioParam* answer = e.param.load(std::memory_order_relaxed);
        const uint64_t entryHash = e.nameHash.load(std::memory_order_relaxed);
        const uint32_t entryLength = e.nameLength.load(std::memory_order_relaxed);
        const uint32_t entryTag = e.tag.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (e.sequence.load(std::memory_order_relaxed) != before)
            return false;
        if (entryTag != tag || entryLength != length)
            return false;
        if (!hashed) {
            hash = hashJoined(prefix, leaf);
            hashed = true;
        }
        if (entryHash != hash)
            return false;
        *param = answer;
        return true;
    }
    return false;
}

void CAudioParamCollector::publishKeyed(const void* key, const CString& name, CAudioParam* param, bool global) {
    const uint32_t generation = m_keyedGeneration.load(std::memory_order_relaxed);
    const uint32_t first = firstProbe(key, kKeyedEntries);
    KeyedEntry* target = nullptr;
    for (uint32_t probe = 0; probe < kKeyedProbes && !target; ++probe) {
        KeyedEntry& e = m_keyedEntries[(first + probe) & (kKeyedEntries - 1)];
        const void* held = e.key.load(std::memory_order_relaxed);
        // The key's own entry, a free one, or one of an older generation.
        if (held == key || held == nullptr || (e.tag.load(std::memory_order_relaxed) >> 1) != generation)
            target = &e;
    }
    if (!target)
        return; // the probes are full: this key is answered under the lock
    const uint32_t sequence = target->sequence.load(std::memory_order_relaxed);
    target->sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    target->key.store(key, std::memory_order_relaxed);
    target->param.store(param, std::memory_order_relaxed);
    target->nameHash.store(hashUnits(kHashStart, name), std::memory_order_relaxed);
    target->nameLength.store(uint32_t(name.length()), std::memory_order_relaxed);
    target->tag.store((generation << 1) | (global ? 1u : 0u), std::memory_order_relaxed);
    target->sequence.store(sequence + 2, std::memory_order_release);
}

CAudioParam* CAudioParamCollector::acquireBindableParam(const void* key, const CString& prefix, const CString& leaf,
                                                        bool global) {
    CAudioParam* answer = nullptr;
    if (findKeyed(key, prefix, leaf, global, &answer))
        return answer;
    CriticalSectionLock lock(m_lock);
    if (const auto* known = m_bindableByKey.find(key)) {
        const KeyedBindable& k = known->value;
        if (k.global == global && isJoinedName(*k.name, prefix, leaf))
            return k.param;
    }
    CString name(prefix);
    name.append(CString("."));
    name.append(leaf);
    CAudioParam* param = bindableParamLocked(name, global);
    // Kept by key only when kept by name (a chain that comes back on itself
    // is not), pointing at m_bindable's own copy of the name.
    if (const auto* kept = m_bindable.find(name)) {
        m_bindableByKey.getOrAdd(key)->value = KeyedBindable{&kept->key, param, global};
        publishKeyed(key, kept->key, param, global);
    }
    return param;
}

void CAudioParamCollector::forgetBindable() {
    // Every lock-free entry is stale from here on (a reader compares its
    // generation); 0 is skipped, so a never-written entry is never current.
    uint32_t next = m_keyedGeneration.load(std::memory_order_relaxed) + 1;
    if ((next & 0x7FFFFFFFu) == 0)
        next = 1;
    m_keyedGeneration.store(next & 0x7FFFFFFFu, std::memory_order_release);
    m_bindableByKey.clear();
    m_bindable.clear();
}

CAudioParam* CAudioParamCollector::followRemaps(const CString& name, const RemapMap::Node* first, bool* logged) {
    if (!first)
        return acquireParam(name);
    CString current(name);
    // The names seen so far; a chain that comes back to one of them stops
    // there.
    CArray<const CString*, 8> seen;
    for (const RemapMap::Node* node = first;; node = m_remaps.find(current)) {
        if (!node)
            break;
        const CString& target = node->value.target;
        if (target == node->key)
            break; // a name remapped to itself
        seen.add(&node->key);
        bool repeated = false;
        for (int32_t i = 0; i < seen.count() && !repeated; ++i)
            repeated = *seen[i] == target;
        current = target;
        if (repeated) {
            CString line("Parameter remap chain from '");
            line.append(name);
            line.append(CString("' comes back to '"));
            line.append(current);
            line.append(CString("'; the chain stops there."));
            debugLog(line);
            if (logged)
                *logged = true;
            break;
        }
    }
    return acquireParam(current);
}

bool CAudioParamCollector::isRemapped(const CString& name) {
    CriticalSectionLock lock(m_lock);
    const auto* node = m_remaps.find(name);
    return node && !(node->value.target == name);
}

bool CAudioParamCollector::hasParam(const CString& name) {
    CriticalSectionLock lock(m_lock);
    for (CAudioParamRegistryHooks* registry : m_registries) {
        if (registry->definesParam(name))
            return true;
    }
    return false;
}

int32_t CAudioParamCollector::paramCount() {
    CriticalSectionLock lock(m_lock);
    return m_params.count();
}

void CAudioParamCollector::addRemap(const CString& name, const CString& target) {
    CriticalSectionLock lock(m_lock);
    auto* node = m_remaps.getOrAdd(name);
    if (node->value.refCount == 0) {
        node->value.target = target;
        forgetBindable();
    }
    ++node->value.refCount;
}

bool CAudioParamCollector::removeRemap(const CString& name) {
    CriticalSectionLock lock(m_lock);
    auto* node = m_remaps.find(name);
    if (!node)
        return false;
    if (--node->value.refCount <= 0) {
        m_remaps.erase(node);
        forgetBindable();
    }
    return true;
}

bool CAudioParamCollector::tryEnterForBuild() {
    if (!m_instanceLock.tryEnter())
        return false;
    if (!m_lock.tryEnter()) {
        m_instanceLock.leave();
        return false;
    }
    return true;
}

void CAudioParamCollector::leaveAfterBuild() {
    m_lock.leave();
    m_instanceLock.leave();
}

namespace {

// The build locks of the real-time scope that runs on this thread: the
// collector whose locks were tried first in it, and the answer.
struct BlockBuild {
    CAudioParamCollector* collector = nullptr;
    bool held = false;
};
thread_local BlockBuild t_blockBuild;

} // namespace

bool CAudioParamCollector::holdForBlock() {
    if (t_blockBuild.collector == this)
        return t_blockBuild.held;
    t_blockBuild.collector = this;
    t_blockBuild.held = tryEnterForBuild();
    CBackgroundWorker::atRealtimeScopeEnd(&endBlockBuild);
    return t_blockBuild.held;
}

void CAudioParamCollector::endBlockBuild() {
    if (t_blockBuild.held)
        t_blockBuild.collector->leaveAfterBuild();
    t_blockBuild = BlockBuild{};
}

namespace {

// Set on a thread inside a ValuesAheadScope.
thread_local bool t_valuesAhead = false;

// The listeners filed inside the outermost ValuesAheadScope of this thread,
// latest first (linked by nextJoining), all of one collector: the audio
// thread sees them only when the scope ends.
struct HeldJoins {
    CAudioParamCollector* collector = nullptr;
    CAudioParamListener* latest = nullptr;
    CAudioParamListener* earliest = nullptr;
};
thread_local HeldJoins t_heldJoins;

} // namespace

CAudioParamCollector::ValuesAheadScope::ValuesAheadScope() : m_outer(t_valuesAhead) { t_valuesAhead = true; }

CAudioParamCollector::ValuesAheadScope::~ValuesAheadScope() {
    t_valuesAhead = m_outer;
    if (m_outer)
        return;
    const HeldJoins held = t_heldJoins;
    t_heldJoins = HeldJoins{};
    if (held.collector != nullptr)
        held.collector->fileJoins(held.latest, held.earliest);
}

void CAudioParamCollector::addAheadBuilder(AheadBuilder* builder) {
    CriticalSectionLock lock(m_lock);
    builder->m_previousAhead = nullptr;
    builder->m_nextAhead = m_aheadBuilders;
    if (m_aheadBuilders)
        m_aheadBuilders->m_previousAhead = builder;
    m_aheadBuilders = builder;
}

void CAudioParamCollector::removeAheadBuilder(AheadBuilder* builder) {
    CriticalSectionLock lock(m_lock);
    if (builder->m_previousAhead)
        builder->m_previousAhead->m_nextAhead = builder->m_nextAhead;
    else if (m_aheadBuilders == builder)
        m_aheadBuilders = builder->m_nextAhead;
    if (builder->m_nextAhead)
        builder->m_nextAhead->m_previousAhead = builder->m_previousAhead;
    builder->m_previousAhead = nullptr;
    builder->m_nextAhead = nullptr;
}

void CAudioParamCollector::buildAhead() {
    if (!m_env || onAudioThread())
        return;
    {
        CriticalSectionLock lock(m_env->lock());
        if (!m_env->isActive())
            return;
    }
    // The build locks, in their order, for the whole walk: no process the
    // builders read is made or deleted meanwhile, and no structure change
    // on the audio thread starts before the builders have published.
    CriticalSectionLock instance(m_instanceLock);
    CriticalSectionLock lock(m_lock);
    if (m_aheadBuilders == nullptr)
        return;
    {
        ValuesAheadScope valuesAhead;
        for (AheadBuilder* builder = m_aheadBuilders; builder; builder = builder->m_nextAhead)
            builder->buildAhead();
    }
    for (AheadBuilder* builder = m_aheadBuilders; builder; builder = builder->m_nextAhead)
        builder->publishAhead();
}

CAudioParamCollector::BuildScope::BuildScope(CAudioParamCollector* collector) : m_collector(nullptr), m_held(true) {
    if (collector == nullptr)
        return;
    m_held = false;
    if (CBackgroundWorker::inRealtimeScope()) {
        // Tried once a block: a lock held elsewhere (a whole preset applied
        // on a host thread) leaves every structure change of the block due
        // for a later one, and locks taken stay held until the block's
        // real-time scope ends, so every change of the block goes ahead.
        // Two changes due in the same step (an up-sampler's and the
        // down-sampler's of the same chain) then both happen or both wait:
        // one a block before the other would run the stages between them
        // at a rate neither converts.
        if (t_blockBuild.collector == nullptr || t_blockBuild.collector == collector) {
            m_held = collector->holdForBlock();
            return;
        }
        // A second instance's graph inside the same scope: tried on its own.
        m_held = collector->tryEnterForBuild();
        if (!m_held)
            return;
    } else {
        collector->m_instanceLock.enter();
        collector->m_lock.enter();
        m_held = true;
    }
    m_collector = collector;
}

CAudioParamCollector::BuildScope::~BuildScope() {
    if (m_collector)
        m_collector->leaveAfterBuild();
}

// --- Registries --------------------------------------------------------------------------

CAudioParamRegistryHooks* CAudioParamCollector::findRegistry(const CString& name) {
    if (name.isEmpty())
        return nullptr;
    CriticalSectionLock lock(m_lock);
    // Editors name a registry by its path below the instance root
    // ("plugin.param-registry"); the object's own name is still accepted,
    // after every path.
    for (CAudioParamRegistryHooks* registry : m_registries) {
        if (registry->registryPath() == name)
            return registry;
    }
    for (CAudioParamRegistryHooks* registry : m_registries) {
        if (registry->registryObjectName() == name)
            return registry;
    }
    return nullptr;
}

void CAudioParamCollector::addRegistry(CAudioParamRegistryHooks* registry) {
    CriticalSectionLock lock(m_lock);
    m_registryMap.getOrAdd(uint32_t(registry->hierarchyPrefix().length()))->value.add(registry);
    rebuildRegistryList();
}

void CAudioParamCollector::removeRegistry(CAudioParamRegistryHooks* registry) {
    CriticalSectionLock lock(m_lock);
    auto* node = m_registryMap.find(uint32_t(registry->hierarchyPrefix().length()));
    if (!node)
        return;
    RegistryList& list = node->value;
    for (int32_t i = 0; i < list.count(); ++i) {
        if (list[i] != registry)
            continue;
        for (int32_t j = i + 1; j < list.count(); ++j)
            list[j - 1] = list[j];
        list.setCount(list.count() - 1);
        break;
    }
    if (list.isEmpty())
        m_registryMap.erase(node);
    rebuildRegistryList();
}

void CAudioParamCollector::rebuildRegistryList() {
    forgetBindable();
    m_registries.setCount(0);
    for (auto it = m_registryMap.begin(); !it.atEnd(); ++it) {
        for (CAudioParamRegistryHooks* registry : it->value)
            m_registries.add(registry);
    }
}

void CAudioParamCollector::offer(const CString& name, CAudioParam* param) {
    for (CAudioParamRegistryHooks* registry : m_registries) {
        if (registry->isEnumerated() && registry->claimParam(name, param))
            return;
    }
    for (CAudioParamRegistryHooks* registry : m_registries) {
        if (!registry->isEnumerated())
            registry->claimParam(name, param);
    }
}

void CAudioParamCollector::bindAll() {
    CriticalSectionLock instance(m_instanceLock);
    {
        CriticalSectionLock lock(m_lock);
        if (m_bound)
            return;
        m_bound = true;
        for (auto it = m_params.begin(); !it.atEnd(); ++it)
            offer(it->key, it->value.get());
    }
    // By index: a registry's binding may add or remove registries. Each
    // runs without the collector lock, which comes after a registry's own
    // locks (a binding applies the first program under the preset lock and
    // acquires parameters there).
    for (int32_t i = 0;; ++i) {
        CAudioParamRegistryHooks* registry = nullptr;
        {
            CriticalSectionLock lock(m_lock);
            if (i >= m_registries.count())
                break;
            registry = m_registries[i];
        }
        registry->onBindingComplete();
    }
}

// --- The road to the audio thread ------------------------------------------------------------

namespace {

// The calling thread's mark: the address of a thread-local byte.
const void* threadMark() {
    static thread_local char mark = 0;
    return &mark;
}

// A replacing update of group g of a storage, at the storage's format.
CAudioParamUpdate groupUpdate(const CAudioParamStorage& storage, int32_t g, void* originator) {
    CAudioParamUpdate update;
    update.group = uint32_t(g);
    update.elementCount = storage.elementCount(g);
    update.isReplacing = true;
    update.originator = originator;
    update.format = storage.format();
    update.values = storage.groupValues(g);
    update.items = &storage.data();
    return update;
}

// The update that replaces a storage's whole state with `storage`'s: every
// group at once, the template's values and the raw items; the groups follow
// one by one (`groupUpdate`).
CAudioParamUpdate resetUpdate(const CAudioParamStorage& storage, void* originator) {
    CAudioParamUpdate update;
    update.group = CAudioParamUpdate::kAllGroups;
    update.format = storage.format();
    update.elementCount = storage.format().elementSize > 0 ? storage.templateCount() / storage.format().elementSize : 0;
    update.isReplacing = true;
    update.originator = originator;
    update.values = storage.templateValues();
    update.items = &storage.data();
    return update;
}

// Whether a storage already has another's format and template and no group:
// then a joining listener's storage prepared ahead needs nothing more.
bool preparedLike(const CAudioParamStorage& storage, const CAudioParamStorage& audio) {
    if (!storage.formatValid() || storage.groupCount() != 0 || !(storage.format() == audio.format()))
        return false;
    if (audio.format().dataType == kParamString || audio.format().dataType == kParamRaw)
        return false; // item ids of two storages say nothing
    const int32_t count = storage.templateCount();
    return count == audio.templateCount() &&
           (count == 0 ||
            std::memcmp(storage.templateValues(), audio.templateValues(), size_t(count) * sizeof(double)) == 0);
}

// A listener record's subscription (its place in lists aside).
void setUp(CAudioParamListener* listener, CAudioParam* param, CParamChangeList* changeList, CAudioParamStorage* storage,
           bool* dirty, int32_t group, int32_t element, bool loose) {
    listener->param = param;
    listener->changeList = changeList;
    listener->storage = storage;
    listener->dirty = dirty;
    listener->group = group;
    listener->element = element;
    listener->nextInProcess = nullptr;
    listener->loose = loose;
    listener->spares = nullptr;
    listener->nodes = nullptr;
    listener->stale = false;
    listener->staleTime = 0.0;
    listener->nextStale = nullptr;
}

} // namespace

bool CAudioParamCollector::onAudioThread() const {
    return CBackgroundWorker::inRealtimeScope() || m_audioThread.load(std::memory_order_relaxed) == threadMark();
}

bool CAudioParamCollector::inRealtimeSide() const {
    return CBackgroundWorker::inRealtimeScope() || (m_audioThread.load(std::memory_order_relaxed) == threadMark() &&
                                                    m_realtimeHandOver.load(std::memory_order_relaxed));
}

CAudioParamListener* CAudioParamCollector::addListener(CAudioParam* param, CParamChangeList* changeList,
                                                       CAudioParamStorage* storage, bool* dirty, int32_t group,
                                                       int32_t element) {
    if (!m_env || onAudioThread())
        return joinNow(param, changeList, storage, dirty, group, element);
    {
        // Processing off: held until the join is done, so that no resume
        // starts the audio thread meanwhile.
        CriticalSectionLock lock(m_env->lock());
        if (!m_env->isActive())
            return joinNow(param, changeList, storage, dirty, group, element);
    }
    return fileJoin(param, changeList, storage, dirty, group, element);
}

CAudioParamListener* CAudioParamCollector::joinNow(CAudioParam* param, CParamChangeList* changeList,
                                                   CAudioParamStorage* storage, bool* dirty, int32_t group,
                                                   int32_t element) {
    CAudioParamListener* listener = param->takeListener();
    setUp(listener, param, changeList, storage, dirty, group, element, false);
    giveFirstValues(listener);
    return listener;
}

CAudioParamListener* CAudioParamCollector::fileJoin(CAudioParam* param, CParamChangeList* changeList,
                                                    CAudioParamStorage* storage, bool* dirty, int32_t group,
                                                    int32_t element) {
    auto* listener = new (CMemoryPool::alloc(sizeof(CAudioParamListener))) CAudioParamListener{};
    setUp(listener, param, changeList, storage, dirty, group, element, true);
    listener->state.store(CAudioParamListener::kJoining, std::memory_order_relaxed);

    // Made here, where allocating costs nothing: the storage's format and
    // template, a record per group and list nodes, from the current values,
    // which the audio copy follows (the audio thread refills the records
    // with its own values and makes what does not fit).
    uint32_t nodes = 4;
    {
        platform::CriticalSectionLock lock(param->lock());
        const CAudioParamStorage& main = param->m_storage;
        if (main.formatValid()) {
            storage->reset(main.format());
            storage->setTemplateFrom(main);
            const int32_t first = group == -1 ? 0 : group;
            const int32_t last = group == -1 ? main.groupCount() - 1 : group;
            for (int32_t g = first; g >= 0 && g <= last && g < main.groupCount(); ++g) {
                const CAudioParamUpdate update = groupUpdate(main, g, this);
                // A process built ahead builds for the current values.
                if (t_valuesAhead)
                    storage->applyUpdate(update);
                CParamChangeRecord* spare = CParamChangeList::makeRecord(param, update, -1.0);
                if (!spare)
                    continue;
                spare->setNextSpare(listener->spares);
                listener->spares = spare;
                ++nodes;
            }
            nodes += 2 * uint32_t(std::max(main.groupCount(), 1) + 1);
        }
    }
    // The process's list is not touched here: the audio thread may already
    // fill it for a listener of the same process filed before.
    listener->nodes = CParamChangeList::makeNodes(nodes);

    // Built ahead, the processes are still read and their events taken on
    // this thread: a join there would have the audio thread write the
    // storage (its first values replace the groups given above, freeing
    // their blocks) and the list meanwhile. Their joins wait for the scope's
    // end, when this thread is done with them.
    if (t_valuesAhead && (t_heldJoins.collector == nullptr || t_heldJoins.collector == this)) {
        t_heldJoins.collector = this;
        listener->nextJoining = t_heldJoins.latest;
        t_heldJoins.latest = listener;
        if (t_heldJoins.earliest == nullptr)
            t_heldJoins.earliest = listener;
        return listener;
    }
    fileJoins(listener, listener);
    return listener;
}

void CAudioParamCollector::fileJoins(CAudioParamListener* latest, CAudioParamListener* earliest) {
    // A chain filed latest first, as one by one: the audio side reverses
    // the whole list and joins in filing order.
    CAudioParamListener* head = m_joining.load(std::memory_order_relaxed);
    do
        earliest->nextJoining = head;
    while (!m_joining.compare_exchange_weak(head, latest, std::memory_order_release, std::memory_order_relaxed));
}

void CAudioParamCollector::giveFirstValues(CAudioParamListener* listener) {
    CAudioParam* param = listener->param;
    CAudioParamStorage* storage = listener->storage;
    bool* dirty = listener->dirty;
    const int32_t group = listener->group;
    const CAudioParamStorage& audio = param->m_audioStorage;
    if (audio.formatValid()) {
        if (!preparedLike(*storage, audio)) {
            storage->reset(audio.format());
            storage->setTemplateFrom(audio);
        }
        const int32_t first = group == -1 ? 0 : group;
        const int32_t last = group == -1 ? audio.groupCount() - 1 : group;
        for (int32_t g = first; g >= 0 && g <= last && g < audio.groupCount(); ++g) {
            const CAudioParamUpdate update = groupUpdate(audio, g, this);
            // A record made ahead that fits, else a new one.
            CParamChangeRecord* record = nullptr;
            for (CParamChangeRecord *spare = listener->spares, *prev = nullptr; spare;
                 prev = spare, spare = spare->nextSpare()) {
                if (!spare->refill(update, -1.0))
                    continue;
                if (prev)
                    prev->setNextSpare(spare->nextSpare());
                else
                    listener->spares = spare->nextSpare();
                spare->setNextSpare(nullptr);
                record = spare;
                break;
            }
            if (!record)
                record = CParamChangeList::makeRecord(param, update, -1.0);
            if (!record)
                continue;
            if (!queueFor(listener, record)) {
                record->release();
                continue;
            }
            if (dirty)
                *dirty = true;
        }
    }
    while (CParamChangeRecord* spare = listener->spares) {
        listener->spares = spare->nextSpare();
        spare->release();
    }

    for (const CParamChangeList::Node* node = param->m_changeQueue.head(); node; node = node->next) {
        if (!listener->matches(*node->record) || !queueFor(listener, node->record))
            continue;
        node->record->addRef();
        if (dirty)
            *dirty = true;
    }
}

void CAudioParamCollector::freeFiled(CAudioParamListener* listener) {
    while (CParamChangeRecord* spare = listener->spares) {
        listener->spares = spare->nextSpare();
        spare->release();
    }
    CParamChangeList::freeNodes(listener->nodes);
    listener->~CAudioParamListener();
    CMemoryPool::free(listener);
}

void CAudioParamCollector::serveJoins() {
    // A process's step runs on the audio thread, but a container built
    // ahead on a preparing thread dispatches its events there too: that
    // thread leaves the joins to the audio thread.
    if (m_joining.load(std::memory_order_relaxed) == nullptr && m_leaving.load(std::memory_order_relaxed) == nullptr)
        return;
    if (m_env && !onAudioThread())
        return;
    serveFiled();
}

void CAudioParamCollector::serveFiled() {
    if (m_joining.load(std::memory_order_relaxed) == nullptr && m_leaving.load(std::memory_order_relaxed) == nullptr)
        return;
    m_handing.fetch_add(1, std::memory_order_seq_cst);
    unlinkLeft();
    // Taken whole; joined in the order they were filed.
    CAudioParamListener* filed = m_joining.exchange(nullptr, std::memory_order_acquire);
    CAudioParamListener* ordered = nullptr;
    while (filed) {
        CAudioParamListener* next = filed->nextJoining;
        filed->nextJoining = ordered;
        ordered = filed;
        filed = next;
    }
    while (ordered) {
        CAudioParamListener* listener = ordered;
        ordered = listener->nextJoining;
        listener->nextJoining = nullptr;
        uint8_t expected = CAudioParamListener::kJoining;
        if (!listener->state.compare_exchange_strong(expected, CAudioParamListener::kLive, std::memory_order_acq_rel)) {
            freeFiled(listener); // given up before it joined
            continue;
        }
        listener->changeList->adoptNodes(listener->nodes);
        listener->nodes = nullptr;
        giveFirstValues(listener);
        listener->param->linkListener(listener);
    }
    m_handing.fetch_add(1, std::memory_order_release);
}

void CAudioParamCollector::unlinkLeft() {
    CAudioParamListener* left = m_leaving.exchange(nullptr, std::memory_order_acquire);
    while (left) {
        CAudioParamListener* next = left->nextLeaving;
        left->nextLeaving = nullptr;
        left->param->unlinkListener(left);
        left = next;
    }
}

void CAudioParamCollector::removeListener(CAudioParamListener* listener) {
    if (!listener)
        return;
    uint8_t state = listener->state.load(std::memory_order_acquire);
    if (state == CAudioParamListener::kJoining) {
        // Not joined yet: given up, and the audio side frees it when it
        // takes it; nothing of the process is reached meanwhile.
        if (listener->state.compare_exchange_strong(state, CAudioParamListener::kCancelled, std::memory_order_acq_rel))
            return;
        // Joined meanwhile (state now holds what it became).
    }
    if (state != CAudioParamListener::kLive) {
        // Left or given up before: nothing more, as for a record not found.
        return;
    }
    bool now = !m_env || onAudioThread();
    if (!now) {
        CriticalSectionLock lock(m_env->lock());
        if (!m_env->isActive()) {
            unlinkLeft();
            listener->param->unlinkListener(listener);
            return;
        }
    }
    if (now) {
        listener->param->unlinkListener(listener);
        return;
    }
    // Heard no more from here on; a hand-out in progress may still reach
    // it, so the call waits for that one to end. The audio side unlinks it.
    listener->state.store(CAudioParamListener::kLeft, std::memory_order_seq_cst);
    const uint32_t handing = m_handing.load(std::memory_order_seq_cst);
    if (handing & 1u) {
        while (m_handing.load(std::memory_order_acquire) == handing)
            std::this_thread::yield();
    }
    CAudioParamListener* head = m_leaving.load(std::memory_order_relaxed);
    do
        listener->nextLeaving = head;
    while (!m_leaving.compare_exchange_weak(head, listener, std::memory_order_release, std::memory_order_relaxed));
}

void CAudioParamCollector::queueUpdate(CAudioParam* param, const CAudioParamUpdate& update, bool direct, double time) {
    if (direct) {
        CParamChangeRecord* record = nullptr;
        if (CBackgroundWorker::inRealtimeScope() && !update.holdsItems()) {
            // From the reserve and the queue's own nodes; short of both, the
            // next hand-over brings the parameter's state instead.
            if (!CParamChangeRecord::acceptsUpdate(update))
                return;
            record = CParamChangeRecord::makeFromStock(param, update, time);
            if (!record || !param->m_changeQueue.takeRecordWithoutHeap(record)) {
                if (record)
                    record->release();
                markResync(param);
                return;
            }
        } else {
            record = param->m_changeQueue.append(param, update, time);
        }
        if (!record)
            return;
        touch(param);
        m_handing.fetch_add(1, std::memory_order_seq_cst);
        fanOut(param, record);
        m_handing.fetch_add(1, std::memory_order_release);
        return;
    }

    if (!m_env)
        return;
    if (inRealtimeSide()) {
        queueFromAudioSide(param, update, time);
        return;
    }
    // The copy is made before the environment lock: under it only linking
    // (and, while inactive, merging) happens.
    CParamChangeRecord* record = CParamChangeList::makeRecord(param, update, time);
    if (!record)
        return;
    bool merged = false;
    bool queued = false;
    {
        CriticalSectionLock lock(m_env->lock());
        freeRetired();
        // Merged whether or not processing runs: a thread that sends faster
        // than the audio thread takes the batch costs a record per element,
        // never a record per change.
        if (m_pending && m_pending->coalesce(param, update, time)) {
            merged = true;
        } else {
            if (!m_pending) {
                m_pending.reset(m_spare.exchange(nullptr, std::memory_order_acquire));
                if (!m_pending)
                    m_pending = std::make_unique<CParamChangeList>();
            }
            // Host values applied in a block processed in real time take
            // the list's nodes and the pool's reserve first; the batch
            // grows from the heap only past both.
            queued = (CBackgroundWorker::inRealtimeScope() && m_pending->takeRecordWithoutHeap(record)) ||
                     m_pending->takeRecord(record);
        }
    }
    if (merged || !queued)
        record->release();
}

void CAudioParamCollector::queueFromAudioSide(CAudioParam* param, const CAudioParamUpdate& update, double time) {
    if (!CParamChangeRecord::acceptsUpdate(update))
        return;
    // String and raw data copy their items, which no reserve holds; the
    // audio thread makes no such change (host values and switches are
    // numbers), so they take the pool as before.
    const bool items = update.holdsItems();
    CParamChangeRecord* record = items ? CParamChangeList::makeRecord(param, update, time)
                                       : CParamChangeRecord::makeFromStock(param, update, time);
    bool queued = false;
    platform::CriticalSection& envLock = m_env->lock();
    if (envLock.tryEnter()) {
        if (m_pending && m_pending->coalesce(param, update, time, true)) {
            queued = true;
            if (record)
                record->release();
            record = nullptr;
        } else if (record) {
            // The emptied batch the hand-over kept; a list is never made
            // here.
            if (!m_pending)
                m_pending.reset(m_spare.exchange(nullptr, std::memory_order_acquire));
            queued = m_pending && (items ? m_pending->takeRecord(record) : m_pending->takeRecordWithoutHeap(record));
        }
        envLock.leave();
    }
    if (queued)
        return;
    if (record)
        record->release();
    markResync(param);
}

void CAudioParamCollector::markResync(CAudioParam* param) {
    if (param->m_resyncWanted)
        return;
    param->m_resyncWanted = true;
    param->m_nextResync = m_resync;
    m_resync = param;
    if (CBackgroundJob* job = m_env ? m_env->poolStockJob() : nullptr)
        job->request();
}

int32_t CAudioParamCollector::resyncCount() const {
    int32_t count = 0;
    for (const CAudioParam* param = m_resync; param; param = param->m_nextResync)
        ++count;
    return count;
}

void CAudioParamCollector::resyncMarked(double time) {
    // The instance lock first: a program, chunk or undo move applied on
    // another thread holds it until its whole list is submitted, and its
    // values must not reach the processes a parameter at a time ahead of it.
    if (!m_instanceLock.tryEnter())
        return;
    for (CAudioParam** link = &m_resync; *link;) {
        CAudioParam* param = *link;
        // Its lock keeps the state whole while it is read; a thread that
        // holds it is changing the parameter and the next hand-over reads
        // the result.
        if (!param->lock().tryEnter()) {
            link = &param->m_nextResync;
            continue;
        }
        const bool done = queueWholeState(param, time);
        param->lock().leave();
        if (!done) {
            link = &param->m_nextResync;
            continue;
        }
        *link = param->m_nextResync;
        param->m_nextResync = nullptr;
        param->m_resyncWanted = false;
    }
    m_instanceLock.leave();
    if (m_resync && m_env)
        if (CBackgroundJob* job = m_env->poolStockJob())
            job->request();
}

bool CAudioParamCollector::queueWholeState(CAudioParam* param, double time) {
    const CAudioParamStorage& state = param->m_storage;
    if (!state.formatValid())
        return true;
    // After every change the batch just queued on the parameter, so that
    // none of them applies on top of the state.
    for (const CParamChangeList::Node* node = param->m_changeQueue.head(); node; node = node->next)
        time = std::max(time, node->record->time());
    const bool realtime = CBackgroundWorker::inRealtimeScope();
    auto queue = [&](const CAudioParamUpdate& update) {
        CParamChangeRecord* record = realtime && !update.holdsItems()
                                         ? CParamChangeRecord::makeFromStock(param, update, time)
                                         : CParamChangeList::makeRecord(param, update, time);
        if (!record)
            return false;
        distribute(record);
        record->release();
        return true;
    };
    if (!queue(resetUpdate(state, this)))
        return false;
    for (int32_t g = 0; g < state.groupCount(); ++g)
        if (!queue(groupUpdate(state, g, this)))
            return false;
    return true;
}

void CAudioParamCollector::submitChangeList(CParamChangeList*& list) {
    if (!list || !m_env)
        return;
    CriticalSectionLock lock(m_env->lock());
    if (!m_pending) {
        // The caller's list becomes the batch; the caller takes the kept
        // one in exchange and frees it on its own thread.
        m_pending.reset(list);
        list = m_spare.exchange(nullptr, std::memory_order_acquire);
        freeRetired();
        return;
    }
    for (const CParamChangeList::Node* node = list->head(); node; node = node->next) {
        CParamChangeRecord* record = node->record;
        if (m_pending->coalesce(record->target(), paramUpdateOf(*record), record->time()))
            continue;
        m_pending->appendRecord(record);
    }
}

void CAudioParamCollector::submitChangeList(std::unique_ptr<CParamChangeList>& list) {
    CParamChangeList* handed = list.release();
    submitChangeList(handed);
    list.reset(handed);
}

bool CAudioParamCollector::hasPendingBatch() {
    if (!m_env)
        return false;
    CriticalSectionLock lock(m_env->lock());
    return m_pending != nullptr;
}

void CAudioParamCollector::touch(CAudioParam* param) {
    if (param->m_batchStamp == m_generation)
        return;
    param->m_batchStamp = m_generation;
    m_touched.add(param);
}

void CAudioParamCollector::fanOut(CAudioParam* param, CParamChangeRecord* record) {
    // One reference per list that takes the record, added at once: the
    // caller holds one until the end, so none can free it meanwhile.
    uint32_t taken = 0;
    for (CAudioParamListener* listener = param->m_listeners; listener; listener = listener->nextInParam) {
        // A listener that left on another thread is skipped (its process
        // may be gone); seq_cst pairs with removeListener's mark.
        if (listener->state.load(std::memory_order_seq_cst) != CAudioParamListener::kLive)
            continue;
        if (!listener->matches(*record) || !queueFor(listener, record))
            continue;
        ++taken;
        if (listener->dirty)
            *listener->dirty = true;
    }
    if (taken)
        record->addRef(taken);
}

void CAudioParamCollector::distribute(CParamChangeRecord* record) {
    CAudioParam* param = record->target();
    if (!param)
        return;
    // In real time without the C heap where the queue's nodes and the
    // pool's reserve allow (a record superseding a queued one takes its
    // node); the parameter's own queue, which every hand-over empties and
    // the audio copy follows, grows as before only past both.
    if (!CBackgroundWorker::inRealtimeScope() || !param->m_changeQueue.appendRecordWithoutHeap(record))
        param->m_changeQueue.appendRecord(record);
    touch(param);
    fanOut(param, record);
}

bool CAudioParamCollector::queueFor(CAudioParamListener* listener, CParamChangeRecord* record) {
    if (listener->stale) {
        // The current values it will be given carry this change.
        listener->staleTime = std::max(listener->staleTime, record->time());
        return false;
    }
    if (!CBackgroundWorker::inRealtimeScope())
        return listener->changeList->takeRecord(record);
    if (listener->changeList->takeRecordWithoutHeap(record))
        return true;
    markStale(listener, record->time());
    return false;
}

void CAudioParamCollector::markStale(CAudioParamListener* listener, double time) {
    if (listener->stale) {
        listener->staleTime = std::max(listener->staleTime, time);
        return;
    }
    listener->stale = true;
    listener->staleTime = time;
    listener->nextStale = m_stale;
    m_stale = listener;
    if (m_env)
        if (CBackgroundJob* job = m_env->poolStockJob())
            job->request();
}

void CAudioParamCollector::forgetStale(CAudioParamListener* listener) {
    for (CAudioParamListener** link = &m_stale; *link; link = &(*link)->nextStale) {
        if (*link != listener)
            continue;
        *link = listener->nextStale;
        break;
    }
    listener->stale = false;
    listener->nextStale = nullptr;
}

int32_t CAudioParamCollector::staleListenerCount() const {
    int32_t count = 0;
    for (const CAudioParamListener* listener = m_stale; listener; listener = listener->nextStale)
        ++count;
    return count;
}

void CAudioParamCollector::applyTouched() {
    for (CAudioParam* param : m_touched) {
        while (CParamChangeRecord* record = param->m_changeQueue.takeFirst()) {
            param->m_audioStorage.applyUpdate(paramUpdateOf(*record));
            record->release();
        }
    }
    m_touched.setCount(0);
    ++m_generation;
}

void CAudioParamCollector::resyncStale() {
    if (!m_stale)
        return;
    // A hand-out: a thread whose listener leaves meanwhile waits for its end
    // (removeListener), so no list of a process being deleted is written.
    m_handing.fetch_add(1, std::memory_order_seq_cst);
    for (CAudioParamListener** link = &m_stale; *link;) {
        CAudioParamListener* listener = *link;
        // One that left hears nothing more; one whose list still cannot
        // take the values waits for the next hand-over.
        if (listener->state.load(std::memory_order_seq_cst) == CAudioParamListener::kLive) {
            listener->stale = false;
            if (!giveCurrentValues(listener)) {
                listener->stale = true;
                link = &listener->nextStale;
                continue;
            }
        }
        *link = listener->nextStale;
        listener->stale = false;
        listener->nextStale = nullptr;
    }
    m_handing.fetch_add(1, std::memory_order_release);
    if (m_stale && m_env)
        if (CBackgroundJob* job = m_env->poolStockJob())
            job->request();
}

bool CAudioParamCollector::giveCurrentValues(CAudioParamListener* listener) {
    CAudioParam* param = listener->param;
    const CAudioParamStorage& audio = param->m_audioStorage;
    if (!audio.formatValid())
        return true;
    CParamChangeList* list = listener->changeList;
    // After everything the list holds and everything it missed, so that
    // nothing queued before applies on top of the current values.
    double time = listener->staleTime;
    for (const CParamChangeList::Node* node = list->head(); node; node = node->next)
        time = std::max(time, node->record->time());
    const bool realtime = CBackgroundWorker::inRealtimeScope();
    auto queue = [&](const CAudioParamUpdate& update) {
        CParamChangeRecord* record = realtime && !update.holdsItems()
                                         ? CParamChangeRecord::makeFromStock(param, update, time)
                                         : CParamChangeList::makeRecord(param, update, time);
        if (!record)
            return false;
        if (realtime ? list->takeRecordWithoutHeap(record) : list->takeRecord(record)) {
            if (listener->dirty)
                *listener->dirty = true;
            return true;
        }
        record->release();
        return false;
    };
    if (!queue(resetUpdate(audio, this)))
        return false;
    const int32_t first = listener->group == -1 ? 0 : listener->group;
    const int32_t last = listener->group == -1 ? audio.groupCount() - 1 : listener->group;
    for (int32_t g = first; g >= 0 && g <= last && g < audio.groupCount(); ++g)
        if (!queue(groupUpdate(audio, g, this)))
            return false;
    return true;
}

void CAudioParamCollector::reserveListNodes() {
    // Nodes per list: a record per group (and one of all groups) of each
    // parameter it hears, for the batch being applied and the next.
    std::unordered_map<CParamChangeList*, uint32_t> wanted;
    CriticalSectionLock lock(m_lock);
    // No block runs: the listeners filed meanwhile join here.
    serveFiled();
    for (auto it = m_params.begin(); !it.atEnd(); ++it) {
        CAudioParam* param = it->value.get();
        if (!param)
            continue;
        const uint32_t perBatch = uint32_t(std::max(param->info().groupCount(), 1)) + 1;
        wanted[&param->m_changeQueue] += 2 * perBatch;
        for (CAudioParamListener* listener = param->m_listeners; listener; listener = listener->nextInParam)
            if (listener->changeList && listener->state.load(std::memory_order_relaxed) == CAudioParamListener::kLive)
                wanted[listener->changeList] += 2 * perBatch;
    }
    for (const auto& [list, nodes] : wanted)
        list->reserveFree(nodes);
}

bool CAudioParamCollector::processPendingUpdates(double timeOffset) {
    // This thread is the audio side until another one hands over.
    m_audioThread.store(threadMark(), std::memory_order_relaxed);
    m_realtimeHandOver.store(CBackgroundWorker::inRealtimeScope(), std::memory_order_relaxed);
    // The changes the processes had a block to apply (a batch's, direct
    // ones) reach the audio copies in the block after them, whether or not
    // another batch comes or can be taken now.
    const bool applied = !m_touched.isEmpty();
    if (applied)
        applyTouched();
    // Listeners filed since the last hand-over join before the batch, as
    // if they had joined here between the blocks: from the copies as they
    // now stand.
    serveFiled();
    if (!m_env)
        return true;
    // Only tried: a thread that links or merges into the batch holds the
    // lock, and the audio thread never waits for it. The batch stays for
    // the next block, whose hand-over applies it in the same order.
    platform::CriticalSection& envLock = m_env->lock();
    if (!envLock.tryEnter())
        return false;
    std::unique_ptr<CParamChangeList> batch = std::move(m_pending);
    envLock.leave();
    if (!batch) {
        // Listeners that missed changes get the current values without
        // waiting for another batch, and so do the parameters whose change
        // the audio side could not queue.
        if (m_stale || m_resync) {
            if (!applied)
                applyTouched();
            resyncStale();
        }
        if (m_resync) {
            m_handing.fetch_add(1, std::memory_order_seq_cst);
            resyncMarked(timeOffset);
            m_handing.fetch_add(1, std::memory_order_release);
        }
        return true;
    }

    // A new generation starts (applied above, or nothing was queued), and
    // the listeners that missed changes get the copies before the batch.
    if (!applied)
        applyTouched();
    resyncStale();

    m_handing.fetch_add(1, std::memory_order_seq_cst);
    for (const CParamChangeList::Node* node = batch->head(); node; node = node->next) {
        node->record->setTime(node->record->time() + timeOffset);
        distribute(node->record);
    }
    // The parameters whose change the audio side could not queue follow
    // with their whole state, after the batch's changes of them.
    if (m_resync)
        resyncMarked(timeOffset);
    m_handing.fetch_add(1, std::memory_order_release);

    // The batch's references go; the emptied list is kept for the next
    // batch. Nothing is freed here: should the spare still be held, the
    // older list is parked for a queueing thread to free.
    while (CParamChangeRecord* record = batch->takeFirst())
        record->release();
    std::unique_ptr<CParamChangeList> older(m_spare.exchange(batch.release(), std::memory_order_acq_rel));
    for (auto& slot : m_retired) {
        CParamChangeList* empty = nullptr;
        if (!older || slot.compare_exchange_strong(empty, older.get(), std::memory_order_acq_rel)) {
            older.release(); // parked in the slot (or none)
            return true;
        }
    }
    // Every slot taken cannot happen (see m_retired); should it, the list
    // goes now rather than leak.
    return true;
}

} // namespace brm
