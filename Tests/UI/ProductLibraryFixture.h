#pragma once
// The product's start-up for a UI test: temporary user and common data
// folders (BRM_USER_DATA_DIR and BRM_COMMON_DATA_DIR saved and restored),
// private global and local stores for the shared attributes, the debug log
// going to the test's collector, presented fatal errors dropped, and the
// library started with the given resources.
//
// A fixture calls start() from SetUp (under ASSERT_NO_FATAL_FAILURE, as it
// asserts) and stop() from TearDown once it has released its own trees.
#include "App/AppStartup.h"
#include "EditorDocumentSupport.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CSystem.h"
#include "Platform/Dispatcher.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace brm::test {

/// A fatal error presenter that drops the list (the tests read the log).
inline void dropPresented(CError* list) {
    list->drop();
    *list = nullptr;
}

/// A temporary folder for the application data, named to the stores by
/// BRM_USER_DATA_DIR and BRM_COMMON_DATA_DIR; restore() puts both variables
/// back as they were and removes the folder.
class DataFolders {
public:
    std::filesystem::path folder;

    /// Saves the variables and makes a fresh folder from `pattern` (a mkdtemp
    /// pattern).
    void make(const char* pattern) {
        for (int i = 0; i < 2; ++i) {
            const char* value = std::getenv(kVars[i]);
            m_saved[i] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        m_isSaved = true;
        std::string name = pattern;
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        folder = name;
    }
    /// Names "user" and "common" below `base` as the data folders.
    static void point(const std::filesystem::path& base) {
        setenv(kVars[0], (base / "user").c_str(), 1);
        setenv(kVars[1], (base / "common").c_str(), 1);
    }
    void restore() {
        for (int i = 0; m_isSaved && i < 2; ++i) {
            if (m_saved[i])
                setenv(kVars[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(kVars[i]);
        }
        m_isSaved = false;
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

private:
    static constexpr const char* kVars[2] = {"BRM_USER_DATA_DIR", "BRM_COMMON_DATA_DIR"};
    std::optional<std::string> m_saved[2];
    bool m_isSaved = false;
};

/// The library started over private stores in its own DataFolders.
class ProductLibrary {
public:
    std::filesystem::path folder;
    std::unique_ptr<CGlobalData> global;
    std::unique_ptr<CLocalData> local;
    /// The plug-in tree that loadEditorDocument joins editors to.
    EditorPluginTree plugin;

    /// Unloads whatever an earlier test left started, then starts the library
    /// over a fresh folder made from `pattern` (a mkdtemp pattern).
    void start(CDebugLogCollector& log, const char* pattern, const CEmbeddedResource* resources = productResources()) {
        unloadLibrary();
        setDebugLogSink(&log);
        setFatalErrorPresenter(&dropPresented);
        ASSERT_NO_FATAL_FAILURE(m_folders.make(pattern));
        folder = m_folders.folder;
        m_folders.point(folder);
        global = std::make_unique<CGlobalData>();
        local = std::make_unique<CLocalData>();
        CSharedAttribute::setStores(global.get(), local.get());
        installStartupServices(resources);
        ASSERT_TRUE(libraryAttach());
    }

    /// The product's editor document joined to `plugin` (EditorDocumentSupport.h).
    CError loadEditorDocument(CObject*& editor, const char* document = "UserInterface.xml") {
        return plugin.loadEditorDocument(editor, document);
    }

    /// Runs what the start-up posted, releases the plug-in tree, unloads the
    /// library, and puts the stores, the environment, the presenter and the
    /// log sink back.
    void stop() {
        platform::Dispatcher::current().pump();
        plugin.release();
        unloadLibrary();
        CSharedAttribute::setStores(nullptr, nullptr);
        local.reset();
        global.reset();
        m_folders.restore();
        setFatalErrorPresenter(nullptr);
        setDebugLogSink(nullptr);
    }

private:
    DataFolders m_folders;
};

} // namespace brm::test
