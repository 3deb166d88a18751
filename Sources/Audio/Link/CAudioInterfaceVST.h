#pragma once
// The message-link connectors of the in-process plug-in binding: editor and
// audio side live in one process, so the client connector finds the base
// connector by pointer and both exchange blocks directly.
//
// Client numbers: 1, 2, 3 ... for the editors of one instance, 0 staying
// "not attached"; after 0xFFFE the lowest free number is reused, so a
// number always fits the 16 client bits of the ids.
//
// Locks: the base connector's client lock guards its client map and every
// delivery; it comes before each client connector's queue lock. A client
// that closes while the audio side broadcasts is either still served or
// already gone.
#include "Audio/Link/CAudioInterface.h"
#include "Core/Base/COrderedMap.h"

#include <cstdint>

namespace brm {

class CAudioInterfaceClientConnectorVST;

/// "audio:interface-base-connector-vst"
class CAudioInterfaceBaseConnectorVST : public CAudioInterfaceBaseConnector {
public:
    static constexpr const char* kTag = "audio:interface-base-connector-vst";
    static constexpr uint32_t kMaxClientNumber = 0xFFFE;

    CAudioInterfaceBaseConnectorVST() = default;
    ~CAudioInterfaceBaseConnectorVST() override;

    static bool provideFactory();

    /// Queues the block with one client, or with every client for
    /// kAllClients (each but the last a copy, the last the block itself).
    /// A number no client has drops the message. Any thread.
    void sendBaseData(uint32_t client, CBuffer& block) override;

    /// Lists a client under a new number and returns it (0 when every
    /// number is taken).
    uint32_t addClient(CAudioInterfaceClientConnectorVST* client);
    /// Removes the client listed under that number, when it is that one.
    void removeClient(uint32_t number, CAudioInterfaceClientConnectorVST* client);

    int32_t clientCount();

private:
    platform::CriticalSection m_clientLock;
    uint32_t m_lastClient = 0;
    COrderedMap<uint32_t, CAudioInterfaceClientConnectorVST*> m_clients;
};

/// "audio:interface-client-connector-vst"
class CAudioInterfaceClientConnectorVST : public CAudioInterfaceClientConnector {
public:
    static constexpr const char* kTag = "audio:interface-client-connector-vst";

    CAudioInterfaceClientConnectorVST() = default;
    ~CAudioInterfaceClientConnectorVST() override;

    static bool provideFactory();

    /// The base class's init, then the base connector from "base-connector"
    /// resolved from the plug-in root that the editor root's
    /// "PluginRootPtrVar" points to, then a client number from it.
    CError init() override;
    /// Leaves the base connector's list, then CObject::detach.
    void detach() override;
    /// Also leaves the list (a tree released without detach).
    void release() override;

    /// Runs the command on the base connector at once; true without error.
    bool sendClientData(CBuffer& block) override;
    /// The base's visualisation collector's mayHaveVizData (true without
    /// one: the request then tells).
    bool mayHaveVizData() override;

    CAudioInterfaceBaseConnectorVST* baseConnector() const { return m_baseConnector; }

protected:
    /// Sends what changes on other threads marked in the base, with the
    /// answers drained at once (as around a command).
    void pollBase() override;

private:
    void leaveBase();

    CAudioInterfaceBaseConnectorVST* m_baseConnector = nullptr;
};

} // namespace brm
