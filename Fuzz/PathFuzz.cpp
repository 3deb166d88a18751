// Object paths (CObject::resolvePath, findChild, describePath).
//
// Input: one byte choosing the asking object, one whether a shared tree is
// installed, then the path (8-bit units). Property: the object found is the
// one a reference walker written from the path grammar finds on the same
// trees (reading only parents, roots and the child-name index), and
// describePath of a found object is its full name.
#include "FuzzSupport.h"

#include "Core/Objects/CObject.h"

#include <string>

using namespace brm;
using namespace brm::fuzz;

namespace {

// The child selector: base, base#k (index k by the integer rule, 0 when
// unreadable), base#+k / base#-k (k places from the first / last; an
// unreadable or negative k counts as 0), base# (nothing: the whole text is
// the base, taken from the last). As everywhere in the framework's string
// operations, a name's text ends at its first zero unit: the "#" is sought
// before it, and names compare up to it.
const CObject* referenceChild(const CObject* o, const std::u16string& name) {
    enum { kFirst, kLast, kExact } mode = kFirst;
    int32_t k = 0;
    std::u16string base = name;
    const size_t hash = name.substr(0, name.find(u'\0')).find(u'#');
    if (hash != std::u16string::npos) {
        if (hash + 1 >= name.size()) {
            mode = kLast;
        } else {
            base = name.substr(0, hash);
            const char16_t sign = name[hash + 1];
            int32_t parsed = 0;
            if (sign == u'+' || sign == u'-') {
                mode = sign == u'+' ? kFirst : kLast;
                k = referenceParseInt(name.substr(hash + 2), parsed) && parsed > 0 ? parsed : 0;
            } else {
                mode = kExact;
                k = referenceParseInt(name.substr(hash + 1), parsed) ? parsed : 0;
            }
        }
    }
    CString key;
    key.makeWide();
    key.setLength(int32_t(base.size()), false);
    for (size_t i = 0; i < base.size(); ++i)
        key.wideData()[i] = base[i];
    const auto* entry = o->childrenByName().find(key);
    if (!entry)
        return nullptr;
    std::vector<std::pair<int32_t, const CObject*>> children;
    for (auto it = entry->value.begin(); !it.atEnd(); it.next())
        children.emplace_back(it->key, it->value);
    if (mode == kExact) {
        for (const auto& [index, child] : children)
            if (index == k)
                return child;
        return nullptr;
    }
    if (size_t(k) >= children.size())
        return nullptr;
    return mode == kFirst ? children[size_t(k)].second : children[children.size() - 1 - size_t(k)].second;
}

const CObject* referenceResolve(const CObject* asking, const std::u16string& path) {
    if (path.empty())
        return nullptr;
    const CObject* treeRoot = asking;
    while (treeRoot->parent())
        treeRoot = treeRoot->parent();
    const CObject* current = treeRoot;
    size_t position = 0;
    if (path[0] == u'.' || path[0] == u'^') {
        current = asking;
    } else if (path.compare(0, 8, u"shared::") == 0) {
        current = CObject::sharedRoot();
        if (!current)
            return nullptr;
        position = 8;
    }
    size_t segment = position;
    bool onCurrent = false; // the last character was a "^", or a "." after no name
    for (; position < path.size(); ++position) {
        const char16_t c = path[position];
        if (c == u'/') {
            current = treeRoot;
            segment = position + 1;
            onCurrent = false;
        } else if (c == u'^') {
            current = current->parent();
            if (!current)
                return nullptr;
            segment = position + 1;
            onCurrent = true;
        } else if (c == u'.') {
            if (position == segment) {
                onCurrent = true;
            } else {
                current = referenceChild(current, path.substr(segment, position - segment));
                if (!current)
                    return nullptr;
                onCurrent = false;
            }
            segment = position + 1;
        } else {
            onCurrent = false;
        }
    }
    if (segment >= path.size())
        return onCurrent ? current : nullptr;
    return referenceChild(current, path.substr(segment));
}

CObject* add(CObject* parent, const char* name) {
    CObject* child = nullptr;
    FUZZ_CHECK(!failed(parent->addChild(child, CString("core:object"), CString(name), false)));
    return child;
}

struct Trees {
    CObject* root = nullptr;
    CObject* shared = nullptr;
    std::vector<CObject*> all;
};

// root{a{b, item, item#1, item#2, deep{x}}, a#1{c}, plugin{param-registry},
// ui{style}}; shared{audio{modMain, modOutput}, project}.
Trees& trees() {
    static Trees t;
    if (t.root)
        return t;
    CObject::registerBaseClassRecord();
    t.shared = new CObject();
    t.shared->setUpRoot();
    t.root = new CObject();
    t.root->setUpRoot();
    CObject* a = add(t.root, "a");
    CObject* b = add(a, "b");
    CObject* items[] = {add(a, "item"), add(a, "item"), add(a, "item")};
    CObject* deep = add(a, "deep");
    CObject* x = add(deep, "x");
    CObject* a1 = add(t.root, "a");
    CObject* c = add(a1, "c");
    CObject* plugin = add(t.root, "plugin");
    CObject* registry = add(plugin, "param-registry");
    CObject* ui = add(t.root, "ui");
    CObject* style = add(ui, "style");
    CObject* audio = add(t.shared, "audio");
    CObject* modMain = add(audio, "modMain");
    CObject* modOutput = add(audio, "modOutput");
    CObject* project = add(t.shared, "project");
    t.all = {t.root, a,        b,  items[0], items[1], items[2], deep,    x,         a1,     c,
             plugin, registry, ui, style,    t.shared, audio,    modMain, modOutput, project};
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Trees& t = trees();
    Input input(data, size);
    const CObject* asking = t.all[input.byte() % t.all.size()];
    CObject::setSharedRoot(input.byte() & 1 ? nullptr : t.shared);
    std::u16string path;
    CString text;
    text.setLength(int32_t(input.restSize()), false);
    for (size_t i = 0; i < input.restSize(); ++i) {
        path += char16_t(input.rest()[i]);
        text.narrowData()[i] = input.rest()[i];
    }
    const CObject* expected = referenceResolve(asking, path);
    const CObject* found = asking->resolvePath(text);
    FUZZ_CHECK(found == expected, "found %s, expected %s", found ? found->fullName().chars() : "nothing",
               expected ? expected->fullName().chars() : "nothing");
    if (found)
        FUZZ_CHECK(asking->describePath(text).compare(found->fullName()) == 0);
    return 0;
}
