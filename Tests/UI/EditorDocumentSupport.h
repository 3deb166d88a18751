#pragma once
// The product's editor document loaded as the editor object loads it: under
// a new instance root whose variable "PluginRootPtrVar" leads the document's
// client connector to a plug-in's object tree. Without it the connector's
// init fails (no plug-in to join) and the document does not load.
//
// The plug-in tree is the product's own ("plugin" made from the shared
// tree's audio template, as the plug-in core makes it), built on the first
// load and kept until release(). Release it after every editor tree joined
// to it: a client connector leaves its base connector when it is released.
#include "Core/Application/CApplication.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace brm::test {

class EditorPluginTree {
public:
    EditorPluginTree() = default;
    EditorPluginTree(const EditorPluginTree&) = delete;
    EditorPluginTree& operator=(const EditorPluginTree&) = delete;
    ~EditorPluginTree() { release(); }

    /// "UserInterface.xml" (or `document`) under a new instance root joined
    /// to the plug-in tree; null on success with `editor` set, else the error
    /// (`editor` untouched, nothing left behind).
    CError loadEditorDocument(CObject*& editor, const char* document = "UserInterface.xml") {
        CApplication* application = CApplication::instance();
        if (application == nullptr)
            return makeError(nullptr, "Tests/UI/EditorDocumentSupport", 0, CString::empty(), "no application");
        if (CError error = makePluginTree(*application))
            return error;
        CObject* root = nullptr;
        if (CError error = application->initRootObject(root, CString::empty()))
            return error;
        if (CError error = root->setAttrPointer(CString("PluginRootPtrVar"), &m_pluginRoot, true)) {
            CObject::releaseTree(root);
            return error;
        }
        if (CError error = root->loadFromResource(CString(document), false)) {
            CObject::releaseTree(root);
            return error;
        }
        editor = root;
        return nullptr;
    }

    CObject* pluginRoot() const { return m_pluginRoot; }

    /// Releases the plug-in tree (nothing when none was made).
    void release() {
        if (CObject* root = m_pluginRoot) {
            m_pluginRoot = nullptr;
            CObject::releaseTree(root);
        }
    }

private:
    CError makePluginTree(CApplication& application) {
        if (m_pluginRoot != nullptr)
            return nullptr;
        CObject* root = nullptr;
        if (CError error = application.initRootObject(root, CString::empty()))
            return error;
        CObject* audio = nullptr;
        CObject* plugin = nullptr;
        CError error = root->findObjectChecked(audio, CString("shared::audio"));
        if (error == nullptr)
            error = root->createChild(plugin, audio->getAttr(CString("plugin-tag")), CString("plugin"), true);
        if (error != nullptr) {
            CObject::releaseTree(root);
            return error;
        }
        m_pluginRoot = root;
        return nullptr;
    }

    CObject* m_pluginRoot = nullptr;
};

} // namespace brm::test
